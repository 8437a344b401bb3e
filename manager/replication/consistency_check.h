#pragma once

// "Perform Consistency Check" of a slave repository: the server compares the slave with its
// master under the progress dialog (cancellable when the server can cancel the check), and the
// user is told when they agree (string 189). A failure or a cancellation propagates.

#include <string>

class CModel;
class QWidget;

void RunConsistencyCheck(CModel& model, const std::string& repository, QWidget* owner);
