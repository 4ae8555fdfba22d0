// Port buffers: a port's typed view onto memory that someone else owns.
//
// A buffer knows where its memory is, how many items it holds (the ring
// length), which item is the current one and how many items it moves on per
// step. Items are addressed relative to the current item and wrap around the
// end of the ring. A bus is an owned array of such buffers, for blocks with a
// variable number of inputs or outputs.
#ifndef QUARVELIN_CIRCULARBUFFER_H
#define QUARVELIN_CIRCULARBUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

#include "Quarvelin/DFAssert.h"

namespace QuarvelinModelBuilder {

class CircularBufferBase {
public:
    explicit CircularBufferBase(size_t iSizeOf)
        : m_iRate(1), m_iHistoryDepth(1), m_bContiguousBuffer(false), m_iSizeOf(iSizeOf),
          m_iCurrent(0), m_pBuffer(nullptr), m_iSize(0), m_bIsConnected(true)
    {
    }

    virtual ~CircularBufferBase() {}

    // A copy views the same memory as the original but is watched by no one
    // (the watch names a count of the original's owner).
    CircularBufferBase(const CircularBufferBase& other)
        : m_iRate(other.m_iRate), m_iHistoryDepth(other.m_iHistoryDepth),
          m_bContiguousBuffer(other.m_bContiguousBuffer), m_iSizeOf(other.m_iSizeOf),
          m_iCurrent(other.m_iCurrent), m_pBuffer(other.m_pBuffer), m_iSize(other.m_iSize),
          m_bIsConnected(other.m_bIsConnected)
    {
    }

    // Assignment takes over the other port's binding; the port keeps its own
    // watch, which sees the change.
    CircularBufferBase& operator=(const CircularBufferBase& other)
    {
        m_iRate = other.m_iRate;
        m_iHistoryDepth = other.m_iHistoryDepth;
        m_bContiguousBuffer = other.m_bContiguousBuffer;
        m_iSizeOf = other.m_iSizeOf;
        m_iCurrent = other.m_iCurrent;
        m_pBuffer = other.m_pBuffer;
        m_iSize = other.m_iSize;
        m_bIsConnected = other.m_bIsConnected;
        NoteBindingChange();
        return *this;
    }

    // Names a count that moves on whenever this port's binding changes: a
    // bind, an unbind or an assignment. The block that owns the port passes
    // a count of its own; keeping the addresses of its ports' current items,
    // it can then tell with one comparison of its own memory per step that
    // they still hold, and no binding of any other port, block, instance or
    // thread touches that count. Null (the default): no one watches.
    void WatchBinding(std::uint64_t* pCount) { m_pBindingWatch = pCount; }

    // Copies items between two plain arrays, without ring arithmetic.
    virtual void Copy(void* pSource, void* pDestination, size_t iNumberItems) const = 0;
    // Copies items from this ring, iFrom items after its current item, into
    // another ring, iTo items after that ring's current item, wrapping on both.
    virtual void Copy(size_t iFrom, CircularBufferBase* pDestination, size_t iTo,
                      size_t iNumberItems) const = 0;
    virtual bool Zero(size_t iStart, size_t iNumberItems, void* pReference) = 0;
    virtual void* AllocateMemory(size_t iNumberItems) = 0;
    virtual void DeallocateMemory(void* pBuffer) = 0;

    // Binds the port to memory it does not own; a null buffer of 0 items unbinds.
    void SetBuffer(void* pBuffer, size_t iNumberItems, size_t iAdvanceRate, size_t iStartLocation)
    {
        DF_ASSERT((iStartLocation == 0 && iNumberItems ==0 && pBuffer == 0) || ( iStartLocation < iNumberItems && iAdvanceRate <= iNumberItems));
        m_pBuffer = pBuffer;
        m_iSize = iNumberItems;
        m_iRate = iAdvanceRate;
        m_iCurrent = iStartLocation;
        NoteBindingChange();
    }

    // The history depth follows the largest rate ever set.
    void SetRate(size_t iRate)
    {
        m_iRate = iRate;
        if (m_iHistoryDepth < iRate)
            m_iHistoryDepth = iRate;
    }

    void* GetBufferMemory() const { return m_pBuffer; }
    size_t GetSize() const { return m_iSize; }

    // Position in the bound memory of the item iIndex places after the current
    // one; wraps at most once.
    size_t IndexAt(size_t iIndex) const
    {
        DF_ASSERT(iIndex < 2*m_iSize);
        if (iIndex == 0)
            return m_iCurrent;
        iIndex += m_iCurrent;
        if (iIndex < m_iSize)
            return iIndex;
        iIndex -= m_iSize;
        DF_ASSERT(iIndex < m_iSize);
        return iIndex;
    }

protected:
    size_t m_iRate;
    size_t m_iHistoryDepth;
    bool m_bContiguousBuffer;
    size_t m_iSizeOf;
    size_t m_iCurrent;
    void* m_pBuffer;
    size_t m_iSize;
    bool m_bIsConnected;

    // Moves the watching count on, if there is one.
    void NoteBindingChange()
    {
        if (m_pBindingWatch != nullptr)
            ++*m_pBindingWatch;
    }

private:
    std::uint64_t* m_pBindingWatch = nullptr;  // not owned; see WatchBinding
};

template <class T>
class CircularBuffer : public CircularBufferBase {
public:
    CircularBuffer() : CircularBufferBase(sizeof(T)) {}
    ~CircularBuffer() override {}

    T& operator[](size_t iIndex)
    {
        DF_ASSERT(m_pBuffer);
        // Element 0 is the current item. Bound memory always holds at least
        // one item (SetBuffer accepts no other binding), so the range test of
        // IndexAt holds for it without reading the length.
        if (iIndex == 0)
            return static_cast<T*>(m_pBuffer)[m_iCurrent];
        return static_cast<T*>(m_pBuffer)[IndexAt(iIndex)];
    }

    void Copy(void* pSource, void* pDestination, size_t iNumberItems) const override
    {
        DF_ASSERT(pSource && pDestination && iNumberItems > 0);
        const T* pFrom = static_cast<const T*>(pSource);
        std::copy(pFrom, pFrom + iNumberItems, static_cast<T*>(pDestination));
    }

    void Copy(size_t iFrom, CircularBufferBase* pDestination, size_t iTo,
              size_t iNumberItems) const override
    {
        // The same type_info object means exactly this class: the cheap common
        // case. Anything else (a derived buffer, or a copy of the type_info
        // from another module) goes through the full cast.
        CircularBuffer<T>* pDest;
        if (pDestination != nullptr && &typeid(*pDestination) == &typeid(CircularBuffer<T>)) {
            pDest = static_cast<CircularBuffer<T>*>(pDestination);
        } else {
            DF_ASSERT(dynamic_cast<CircularBuffer<T>*>(pDestination));
            pDest = dynamic_cast<CircularBuffer<T>*>(pDestination);
            if (pDest == nullptr)
                return;
        }
        DF_ASSERT(iNumberItems <= m_iSize && iNumberItems <= pDestination->GetSize());

        size_t s = IndexAt(iFrom);
        size_t d = pDest->IndexAt(iTo);
        const T* pSrc = static_cast<const T*>(m_pBuffer);
        T* pDst = static_cast<T*>(pDest->m_pBuffer);
        if (iNumberItems == 1) {
            pDst[d] = pSrc[s];
            return;
        }
        const size_t iDestSize = pDest->m_iSize;
        while (iNumberItems > 0) {
            size_t iChunk = std::min(iNumberItems, m_iSize - s);
            iChunk = std::min(iChunk, iDestSize - d);
            std::copy(pSrc + s, pSrc + s + iChunk, pDst + d);
            d += iChunk;
            if (d == iDestSize)
                d = 0;
            s += iChunk;
            if (s == m_iSize)
                s = 0;
            iNumberItems -= iChunk;
        }
    }

    // Zeroes iNumberItems items starting iStart items after the current one.
    bool Zero(size_t iStart, size_t iNumberItems, void*) override
    {
        DF_ASSERT(iStart < m_iSize && iNumberItems <= m_iSize);
        for (size_t i = 0; i < iNumberItems; ++i)
            (*this)[iStart + i] = T();
        return true;
    }

    void* AllocateMemory(size_t iNumberItems) override
    {
        DF_ASSERT(iNumberItems > 0);
        return new T[iNumberItems];
    }

    // Releases an array from AllocateMemory. The bound memory is never
    // released: it belongs to whoever bound it. A null argument only unbinds
    // the port.
    void DeallocateMemory(void* pBuffer) override
    {
        DF_ASSERT(pBuffer != m_pBuffer);
        if (pBuffer == nullptr) {
            m_pBuffer = nullptr;
            m_iCurrent = 0;
            m_iSize = 0;
            NoteBindingChange();
            return;
        }
        delete[] static_cast<T*>(pBuffer);
    }
};

class CircularBufferBus {
public:
    CircularBufferBus() {}
    virtual void Initialize(size_t iSize) = 0;
    virtual ~CircularBufferBus() {}
    virtual CircularBufferBase* Get(size_t iIndex) = 0;

    size_t GetSize() const { return m_iSize; }

protected:
    size_t m_iSize;
};

template <class T>
class CircularBufferBusT : public CircularBufferBus {
public:
    CircularBufferBusT() : m_pCirBufBus(nullptr), m_pBindingWatch(nullptr) { m_iSize = 0; }
    ~CircularBufferBusT() override { delete[] m_pCirBufBus; }

    // The bus owns its buffers; copying it would release them twice.
    CircularBufferBusT(const CircularBufferBusT&) = delete;
    CircularBufferBusT& operator=(const CircularBufferBusT&) = delete;

    // Watches every buffer of the bus, those there now and those a later
    // Initialize creates, with one count (see CircularBufferBase::WatchBinding);
    // sizing the bus anew, which replaces its buffers, moves the count on too.
    void WatchBindings(std::uint64_t* pCount)
    {
        m_pBindingWatch = pCount;
        for (size_t i = 0; i < m_iSize; ++i)
            m_pCirBufBus[i].WatchBinding(pCount);
    }

    // Sizes the bus. The same size keeps every buffer with its binding and
    // rate; another size discards them and creates fresh unbound buffers.
    void Initialize(size_t iSize) override
    {
        if (iSize == m_iSize)
            return;
        delete[] m_pCirBufBus;
        m_pCirBufBus = nullptr;
        m_iSize = 0;
        if (m_pBindingWatch != nullptr)
            ++*m_pBindingWatch;
        if (iSize > 0)
            m_pCirBufBus = new T[iSize];
        m_iSize = iSize;
        WatchBindings(m_pBindingWatch);
    }

    CircularBufferBase* Get(size_t iIndex) override
    {
        DF_ASSERT(iIndex < m_iSize);
        return &m_pCirBufBus[iIndex];
    }

    T& operator[](size_t iIndex)
    {
        DF_ASSERT(iIndex < m_iSize);
        return m_pCirBufBus[iIndex];
    }

private:
    T* m_pCirBufBus;
    std::uint64_t* m_pBindingWatch;  // not owned; see WatchBindings
};

} // namespace QuarvelinModelBuilder

#endif
