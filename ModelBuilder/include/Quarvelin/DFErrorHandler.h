// Where blocks report problems: every post writes the bare text and a newline
// to the standard error stream and flushes it. The severity shows only in the
// result of the step that posted.
#ifndef QUARVELIN_DFERRORHANDLER_H
#define QUARVELIN_DFERRORHANDLER_H

#include <memory>

namespace QuarvelinModelBuilder {

class DFModel;

class DFErrorHandler {
public:
    DFErrorHandler() = delete;

    // The model argument is ignored and may be null. A null text is written as
    // an empty line.
    static void PostError(DFModel* model, const char* text);
    static void PostWarning(DFModel* model, const char* text);
    static void PostLog(DFModel* model, const char* text);
    static void PostInfo(DFModel* model, const char* text);
    static void PostProgress(DFModel* model, const char* text);
    static void ClearProgress(DFModel* model);

    // No host can ask a model to stop, and no service provider is available.
    static bool StopRequested();
    static std::shared_ptr<void> serviceProvider();
};

} // namespace QuarvelinModelBuilder

#endif
