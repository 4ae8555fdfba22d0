// Instance containers of the IBIS-AMI glue and the one-sample port arrays
// the glue binds to a model's external ports.
#ifndef AMI_COMMON_AMICONTAINERS_H
#define AMI_COMMON_AMICONTAINERS_H

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "AmiTables.h"

namespace AmiGlue {

// The time-domain instance behind the handle the host keeps between AMI_Init
// and AMI_Close.
template <class Model>
struct WaveContainer {
    using ModelType = Model;
    Model cQuarvelinModel;
    std::string sMessage;
    std::vector<double> vClockTimes;
    int iSamplesPerBit = 0;
    // True once Setup and Initialize both succeeded; a model that failed
    // either is never run.
    bool bModelReady = false;
    // The text the AMI_Init that made this instance handed to the host, as
    // the one node of a list: closing the instance hands the node on, to be
    // freed by a later call, without allocating.
    std::list<HostText> lHostText;

    WaveContainer() = default;
    WaveContainer(const WaveContainer&) = delete;
    WaveContainer& operator=(const WaveContainer&) = delete;
};

// The impulse-response instance: lives only inside AMI_Init.
template <class Model>
struct ImpulseContainer {
    using ModelType = Model;
    Model cQuarvelinModel;
    std::string sMessage;

    ImpulseContainer() = default;
    ImpulseContainer(const ImpulseContainer&) = delete;
    ImpulseContainer& operator=(const ImpulseContainer&) = delete;
};

// Port arrays: one double each for dp1 and dp2, owned by the glue, not by
// the model or the container.
template <class Model>
void BindPorts(Model& model)
{
    std::unique_ptr<double[]> pInput(new double[1]);
    std::unique_ptr<double[]> pOutput(new double[1]);
    model.dp1.SetBuffer(pInput.release(), 1, 1, 0);
    model.dp2.SetBuffer(pOutput.release(), 1, 1, 0);
}

// Frees the arrays bound by BindPorts and unbinds the ports; harmless on
// ports that were never bound.
template <class Model>
void FreePorts(Model& model) noexcept
{
    delete[] static_cast<double*>(model.dp1.GetBufferMemory());
    model.dp1.SetBuffer(nullptr, 0, 0, 0);
    delete[] static_cast<double*>(model.dp2.GetBufferMemory());
    model.dp2.SetBuffer(nullptr, 0, 0, 0);
}

template <class Container>
struct ContainerDeleter {
    void operator()(Container* pContainer) const noexcept
    {
        FreePorts(pContainer->cQuarvelinModel);
        delete pContainer;
    }
};

template <class Container>
using ContainerPtr = std::unique_ptr<Container, ContainerDeleter<Container>>;

} // namespace AmiGlue

#endif
