/*
 * Gathers what Qt's model tester reports by standing in as the process-wide message handler while
 * at least one checker lives. The first checker empties the shared list and installs the handler;
 * the last one destroyed puts the earlier handler back.
 */
#include "model_checker.h"

#include <cstring>

namespace lumo::test {

namespace {

QStringList complaints;
QtMessageHandler original = nullptr;
int liveCheckers = 0;

// Messages of other categories, and the tester's own debug output, go on to the earlier handler.
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && std::strcmp(context.category, "qt.modeltest") == 0 &&
        type != QtDebugMsg) {
        complaints.push_back(message);
        return;
    }
    if (original != nullptr) {
        original(type, context, message);
    }
}

bool StartCollecting() {
    if (liveCheckers++ == 0) {
        complaints.clear();
        original = qInstallMessageHandler(Collect);
    }
    return true;
}

} // namespace

ModelChecker::ModelChecker(QAbstractItemModel* model)
    : collecting_(StartCollecting()),
      tester_(model, QAbstractItemModelTester::FailureReportingMode::Warning) {}

ModelChecker::~ModelChecker() {
    if (--liveCheckers == 0) {
        qInstallMessageHandler(original);
        original = nullptr;
    }
}

QStringList ModelChecker::Complaints() const {
    return complaints;
}

} // namespace lumo::test
