// Model interface, error reporting, port buffers and buses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFAssert.h"
#include "Quarvelin/DFErrorHandler.h"
#include "Quarvelin/DFModel.h"
#include "TestSupport.h"

using namespace QuarvelinModelBuilder;
using kit_core_test::Literal;
using kit_core_test::PortState;
using kit_core_test::StderrOf;

// Kit preconditions stop the process with their condition text, in release
// builds too.
TEST(KitAssertDeathTest, StopsWithConditionTextInEveryBuild)
{
    int iSize = 0;
    EXPECT_DEATH(DF_ASSERT(iSize > 0), "iSize > 0");
}

TEST(DFErrorHandlerTest, EveryPostWritesTheBareTextAndOneNewline)
{
    DFModel model;
    const std::string sOut = StderrOf([&] {
        DFErrorHandler::PostError(&model, "BlockSize must be >= 1");
        DFErrorHandler::PostWarning(nullptr, "K != 0.0");
        DFErrorHandler::PostLog(nullptr, "log");
        DFErrorHandler::PostInfo(nullptr, "info");
        DFErrorHandler::PostProgress(nullptr, "progress");
        DFErrorHandler::ClearProgress(nullptr);
        DFErrorHandler::PostError(nullptr, "");
        DFErrorHandler::PostError(nullptr, "ends in newline\n");
        DFErrorHandler::PostError(nullptr, nullptr);
    });
    EXPECT_EQ(sOut, "BlockSize must be >= 1\nK != 0.0\nlog\ninfo\nprogress\n\nends in newline\n\n\n");
    EXPECT_FALSE(DFErrorHandler::StopRequested());
    EXPECT_EQ(DFErrorHandler::serviceProvider(), nullptr);
}

TEST(DFModelTest, BaseStepsReturnTrue)
{
    DFModel model;
    EXPECT_TRUE(model.Setup());
    EXPECT_TRUE(model.Initialize());
    EXPECT_TRUE(model.Run());
    EXPECT_TRUE(model.Finalize());
    EXPECT_TRUE(model.UpdateDynamicParameters());
}

TEST(CircularBufferTest, ConstructedUnbound)
{
    CircularBuffer<double> d;
    CircularBuffer<int> i;
    EXPECT_EQ(d.GetSize(), 0u);
    EXPECT_EQ(d.GetBufferMemory(), nullptr);
    EXPECT_EQ(PortState::Rate(d), 1u);
    EXPECT_EQ(PortState::HistoryDepth(d), 1u);
    EXPECT_EQ(PortState::Current(i), 0u);
}

TEST(CircularBufferTest, IndexAtWrapsAtMostOnce)
{
    double one[1] = {7.0};
    CircularBuffer<double> b;
    b.SetBuffer(one, 1, 1, 0);
    EXPECT_EQ(b.IndexAt(0), 0u);
    EXPECT_EQ(b.IndexAt(1), 0u);
    EXPECT_EQ(b[1], 7.0);

    double four[4] = {0.0, 1.0, 2.0, 3.0};
    CircularBuffer<double> r;
    r.SetBuffer(four, 4, 1, 3);
    const size_t expected[] = {3, 0, 1, 2, 3};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(r.IndexAt(i), expected[i]) << "element " << i;
    EXPECT_EQ(r[2], 1.0);
}

TEST(CircularBufferDeathTest, OutOfRangeElementsAndUnboundPortsStop)
{
    double one[1] = {0.0};
    CircularBuffer<double> b;
    EXPECT_DEATH((void)b[0], Literal("Assertion `m_pBuffer' failed"));
    b.SetBuffer(one, 1, 1, 0);
    EXPECT_DEATH((void)b.IndexAt(2), Literal("`iIndex < 2*m_iSize'"));

    double four[4] = {};
    CircularBuffer<double> r;
    r.SetBuffer(four, 4, 1, 3);
    EXPECT_DEATH((void)r.IndexAt(5), Literal("`iIndex < m_iSize'"));
}

TEST(CircularBufferTest, SetBufferAndSetRateRules)
{
    double four[4] = {};
    CircularBuffer<double> b;
    b.SetBuffer(four, 4, 4, 3); // rate equal to the length, last start item
    EXPECT_EQ(PortState::Current(b), 3u);
    b.SetBuffer(nullptr, 0, 9, 0); // unbinding accepts any rate
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetBufferMemory(), nullptr);
    EXPECT_EQ(PortState::Rate(b), 9u);
    EXPECT_EQ(PortState::HistoryDepth(b), 1u);

    CircularBuffer<double> p;
    p.SetRate(5);
    p.SetRate(3); // never lowers the history depth
    EXPECT_EQ(PortState::Rate(p), 3u);
    EXPECT_EQ(PortState::HistoryDepth(p), 5u);
    p.SetRate(7);
    EXPECT_EQ(PortState::HistoryDepth(p), 7u);

    CircularBuffer<double> q;
    q.SetRate(3);
    q.SetBuffer(four, 4, 1, 0); // binding replaces the rate, not the depth
    EXPECT_EQ(PortState::Rate(q), 1u);
    EXPECT_EQ(PortState::HistoryDepth(q), 3u);
}

TEST(CircularBufferDeathTest, SetBufferOutsideTheRingStops)
{
    double four[4] = {};
    CircularBuffer<double> b;
    const std::string sCondition =
        "(iStartLocation == 0 && iNumberItems ==0 && pBuffer == 0) || ( iStartLocation < "
        "iNumberItems && iAdvanceRate <= iNumberItems)";
    EXPECT_DEATH(b.SetBuffer(four, 4, 5, 0), Literal("`" + sCondition + "'"));
    EXPECT_DEATH(b.SetBuffer(four, 4, 1, 4), Literal(sCondition));
    EXPECT_DEATH(b.SetBuffer(nullptr, 0, 1, 1), Literal(sCondition));
}

// Copies `count` items between two rings filled with distinct values and
// returns the destination contents.
static std::vector<double> RingCopy(size_t iSourceSize, size_t iSourceStart, size_t iDestSize,
                                    size_t iDestStart, size_t iCount)
{
    std::vector<double> source(iSourceSize), destination(iDestSize, -1.0);
    for (size_t i = 0; i < iSourceSize; ++i)
        source[i] = 10.0 + static_cast<double>(i);
    CircularBuffer<double> from, to;
    from.SetBuffer(source.data(), iSourceSize, 1, iSourceStart);
    to.SetBuffer(destination.data(), iDestSize, 1, iDestStart);
    from.Copy(0, &to, 0, iCount);
    return destination;
}

TEST(CircularBufferTest, IndexedCopyWrapsOnBothSides)
{
    // Source items 3, 4 go to destination items 2, 3; then source 0, 1 to 0, 1.
    EXPECT_EQ(RingCopy(5, 3, 4, 2, 4), (std::vector<double>{10.0, 11.0, 13.0, 14.0}));
    // Source item 1 goes to destination item 2; then source 2, 3 to 0, 1.
    EXPECT_EQ(RingCopy(5, 1, 3, 2, 3), (std::vector<double>{12.0, 13.0, 11.0}));
    // Offsets from the current items, and a single item.
    std::vector<double> source = {1.0, 2.0, 3.0}, destination = {0.0, 0.0, 0.0};
    CircularBuffer<double> from, to;
    from.SetBuffer(source.data(), 3, 1, 2);
    to.SetBuffer(destination.data(), 3, 1, 1);
    from.Copy(2, &to, 2, 1); // source item 1 into destination item 0
    EXPECT_EQ(destination, (std::vector<double>{2.0, 0.0, 0.0}));
}

TEST(CircularBufferTest, IndexedCopyAcceptsADerivedDestination)
{
    struct DerivedBuffer : CircularBuffer<double> {};
    double a = 4.5, b = 0.0;
    CircularBuffer<double> from;
    DerivedBuffer to;
    from.SetBuffer(&a, 1, 1, 0);
    to.SetBuffer(&b, 1, 1, 0);
    from.Copy(0, &to, 0, 1);
    EXPECT_EQ(b, 4.5);
}

TEST(CircularBufferDeathTest, IndexedCopyChecksTypeAndLength)
{
    double a = 1.0, b = 0.0;
    int i = 0;
    CircularBuffer<double> from, to;
    CircularBuffer<int> wrong;
    from.SetBuffer(&a, 1, 1, 0);
    to.SetBuffer(&b, 1, 1, 0);
    wrong.SetBuffer(&i, 1, 1, 0);
    EXPECT_DEATH(from.Copy(0, &to, 0, 2),
                 Literal("iNumberItems <= m_iSize && iNumberItems <= pDestination->GetSize()"));
    EXPECT_DEATH(from.Copy(0, &wrong, 0, 1),
                 Literal("dynamic_cast<CircularBuffer<T>*>(pDestination)"));
    EXPECT_DEATH(from.Copy(0, nullptr, 0, 1),
                 Literal("dynamic_cast<CircularBuffer<T>*>(pDestination)"));
}

TEST(CircularBufferTest, PointerCopyAndZero)
{
    int source[3] = {1, 2, 3}, destination[3] = {0, 0, 0};
    CircularBuffer<int> b;
    b.Copy(source, destination, 3);
    EXPECT_EQ(destination[2], 3);

    double ring[4] = {1.0, 2.0, 3.0, 4.0};
    CircularBuffer<double> r;
    r.SetBuffer(ring, 4, 1, 2);
    EXPECT_TRUE(r.Zero(1, 2, nullptr)); // items 3 and 0, with wrap
    EXPECT_EQ(ring[0], 0.0);
    EXPECT_EQ(ring[1], 2.0);
    EXPECT_EQ(ring[2], 3.0);
    EXPECT_EQ(ring[3], 0.0);
    EXPECT_TRUE(r.Zero(3, 0, nullptr)); // nothing to write
    EXPECT_EQ(ring[1], 2.0);
    EXPECT_DEATH(r.Zero(4, 1, nullptr), Literal("iStart < m_iSize && iNumberItems <= m_iSize"));
    EXPECT_DEATH(b.Copy(source, destination, 0),
                 Literal("pSource && pDestination && iNumberItems > 0"));
}

// A port never owns the memory it views: releasing "the bound memory" only
// unbinds the port, and the owner's array stays intact.
TEST(CircularBufferTest, DeallocateNullUnbindsWithoutFreeingBorrowedMemory)
{
    double owned[2] = {1.0, 2.0};
    CircularBuffer<double> b;
    b.SetBuffer(owned, 2, 1, 1);
    b.DeallocateMemory(nullptr);
    EXPECT_EQ(b.GetBufferMemory(), nullptr);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(PortState::Current(b), 0u);
    EXPECT_EQ(owned[1], 2.0);

    void* pArray = b.AllocateMemory(3);
    b.DeallocateMemory(pArray); // an allocated array is released
    EXPECT_DEATH(b.DeallocateMemory(nullptr), Literal("pBuffer != m_pBuffer"));
    EXPECT_DEATH((void)b.AllocateMemory(0), Literal("iNumberItems > 0"));
}

TEST(CircularBufferBusTest, ReinitialisingWithTheSameSizeKeepsBindings)
{
    double x = 3.0;
    CircularBufferBusT<CircularBuffer<double>> bus;
    EXPECT_EQ(bus.GetSize(), 0u);
    bus.Initialize(2);
    bus[1].SetBuffer(&x, 1, 1, 0);
    bus[1].SetRate(1);
    bus.Initialize(2);
    EXPECT_EQ(bus[1].GetBufferMemory(), &x);
    EXPECT_EQ(bus.Get(1), &bus[1]);

    bus.Initialize(3); // another size discards every binding
    EXPECT_EQ(bus.GetSize(), 3u);
    EXPECT_EQ(bus[1].GetBufferMemory(), nullptr);
    bus.Initialize(0);
    EXPECT_EQ(bus.GetSize(), 0u);
    EXPECT_DEATH((void)bus[0], Literal("`iIndex < m_iSize'"));
    EXPECT_DEATH((void)bus.Get(0), Literal("`iIndex < m_iSize'"));
}

// A port's binding is seen through the count its owner gives it, and only
// there: a bind, an unbind (also by DeallocateMemory) and an assignment to
// the port move it on, a rate change, an assignment from the port, a copy of
// it and any other port's binding do not. A bus watches its elements, those
// made by a later Initialize too, and counts a change of size.
TEST(CircularBufferTest, BindingWatchSeesOnlyTheWatchedPorts)
{
    double x = 1.0;
    double y = 2.0;
    std::uint64_t count = 0;
    std::uint64_t otherCount = 0;
    CircularBuffer<double> a;
    CircularBuffer<double> other;
    a.WatchBinding(&count);
    other.WatchBinding(&otherCount);

    a.SetBuffer(&x, 1, 1, 0);
    EXPECT_EQ(count, 1u);
    a.SetRate(1);
    EXPECT_EQ(count, 1u);
    other.SetBuffer(&y, 1, 1, 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(otherCount, 1u);
    a = other; // a takes over other's binding
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(otherCount, 1u);
    EXPECT_EQ(a.GetBufferMemory(), &y);
    other = a;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(otherCount, 2u);
    a.SetBuffer(nullptr, 0, 1, 0);
    EXPECT_EQ(count, 3u);
    a.SetBuffer(&x, 1, 1, 0);
    a.DeallocateMemory(nullptr);
    EXPECT_EQ(count, 5u);

    CircularBuffer<double> copy(other); // same view, nobody's watch
    EXPECT_EQ(copy.GetBufferMemory(), &y);
    copy.SetBuffer(&x, 1, 1, 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(otherCount, 2u);

    std::uint64_t busCount = 0;
    CircularBufferBusT<CircularBuffer<double>> bus;
    bus.WatchBindings(&busCount);
    bus.Initialize(2);
    EXPECT_EQ(busCount, 1u);
    bus[1].SetBuffer(&x, 1, 1, 0);
    EXPECT_EQ(busCount, 2u);
    bus.Initialize(2); // same size: the buffers and their bindings stay
    EXPECT_EQ(busCount, 2u);
    bus.Initialize(0);
    bus.Initialize(1);
    EXPECT_EQ(busCount, 4u);
    bus[0].SetBuffer(&y, 1, 1, 0);
    bus[0] = other;
    EXPECT_EQ(busCount, 6u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(otherCount, 2u);
}
