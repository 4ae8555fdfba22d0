// The interface of every block and every model of the kit.
//
// An owner steps a model through Setup, Initialize, one Run per sample and
// Finalize; each step answers true for success. The sequence may be repeated
// on the same object. None of the steps is pure here: a block overrides the
// steps it needs and an owner may call a base step directly.
#ifndef QUARVELIN_DFMODEL_H
#define QUARVELIN_DFMODEL_H

namespace QuarvelinModelBuilder {

class DFModel {
public:
    DFModel() {}

    virtual bool Setup() { return true; }
    virtual bool Initialize() { return true; }
    virtual bool Run() { return true; }
    virtual bool Finalize() { return true; }
    virtual bool UpdateDynamicParameters() { return true; }

    virtual ~DFModel() {}
};

} // namespace QuarvelinModelBuilder

#endif
