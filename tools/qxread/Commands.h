// The commands of qxread. Each opens the file named first, prints what it
// was asked for and returns the exit status; failures are thrown.
#ifndef QXREAD_COMMANDS_H
#define QXREAD_COMMANDS_H

#include "Args.h"

namespace qxread {

int RunInfo(const Args& a);
int RunChannels(const Args& a);
int RunEvents(const Args& a);
int RunHeaders(const Args& a);
int RunSamples(const Args& a);
int RunReduced(const Args& a);
int RunExport(const Args& a);
int RunStreams(const Args& a);
int RunStream(const Args& a);
int RunSetup(const Args& a);
int RunView(const Args& a);

}  // namespace qxread

#endif
