/*
 * Sends every error, warning, log, info and progress message to stderr as one line and flushes it,
 * ignoring the model argument. ClearProgress does nothing, StopRequested always answers false, and
 * serviceProvider returns an empty pointer.
 */
#include "Quarvelin/DFErrorHandler.h"

#include <cstdio>

namespace QuarvelinModelBuilder {

namespace {

void WriteLine(const char* text)
{
    // With null text only the newline is written.
    if (text != nullptr)
        std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void DFErrorHandler::PostError(DFModel*, const char* text) { WriteLine(text); }
void DFErrorHandler::PostWarning(DFModel*, const char* text) { WriteLine(text); }
void DFErrorHandler::PostLog(DFModel*, const char* text) { WriteLine(text); }
void DFErrorHandler::PostInfo(DFModel*, const char* text) { WriteLine(text); }
void DFErrorHandler::PostProgress(DFModel*, const char* text) { WriteLine(text); }
void DFErrorHandler::ClearProgress(DFModel*) {}
bool DFErrorHandler::StopRequested() { return false; }
std::shared_ptr<void> DFErrorHandler::serviceProvider() { return std::shared_ptr<void>(); }

} // namespace QuarvelinModelBuilder
