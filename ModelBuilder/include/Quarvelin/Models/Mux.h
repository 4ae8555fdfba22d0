// Multiplexer: copies BlockSize items from the input selected by control.
#ifndef QUARVELIN_MODELS_MUX_H
#define QUARVELIN_MODELS_MUX_H

#include <string>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFErrorHandler.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

// The message posted for a control value outside [0, n-1].
inline std::string MuxControlRangeMessage(int iControl, size_t iNumberInputs)
{
    std::string s = "Control input signal value is equal to ";
    s += std::to_string(iControl);
    if (iNumberInputs == 0) {
        s += ".  There are no inputs connected.";
        return s;
    }
    s += ".  There ";
    s += iNumberInputs <= 1 ? "is " : "are ";
    s += std::to_string(iNumberInputs);
    s += iNumberInputs <= 1 ? " input" : " inputs";
    s += " connected.  The valid control input range is [0,";
    s += std::to_string(iNumberInputs - 1);
    s += "].";
    return s;
}

template <class TBuffer>
class Mux : public DFModel {
public:
    CircularBufferBusT<TBuffer> input;
    TBuffer output;
    // The owner writes the selected input before every Run.
    int control = 0;
    int BlockSize = 1;

    // The input bus must already have its final size.
    bool Setup() override
    {
        if (BlockSize < 1) {
            DFErrorHandler::PostError(this, "BlockSize must be >= 1");
            return false;
        }
        const size_t iRate = static_cast<size_t>(BlockSize);
        output.SetRate(iRate);
        const size_t n = input.GetSize();
        for (size_t k = 0; k < n; ++k)
            input[k].SetRate(iRate);
        return true;
    }

    // An invalid control writes nothing: the output keeps its previous content.
    // The copy is called by its class, not through the virtual table: the bus
    // holds exactly TBuffer objects, and this runs on every sample.
    bool Run() override
    {
        const size_t n = input.GetSize();
        if (control >= 0 && static_cast<size_t>(control) < n) {
            input[static_cast<size_t>(control)].TBuffer::Copy(0, &output, 0,
                                                              static_cast<size_t>(BlockSize));
            return true;
        }
        PostControlError(n);
        return false;
    }

private:
    void PostControlError(size_t n)
    {
        DFErrorHandler::PostError(this, MuxControlRangeMessage(control, n).c_str());
    }
};

} // namespace QuarvelinModelBuilder

#endif
