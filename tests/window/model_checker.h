// Runs Qt's model tester over a model for as long as the checker lives and collects what it complains
// about, so a test can assert that a model keeps the model/view contract through its changes. Checkers
// alive at the same time share one list of complaints.
#pragma once

#include <QAbstractItemModelTester>
#include <QStringList>

namespace lumo::test {

class ModelChecker {
public:
    explicit ModelChecker(QAbstractItemModel* model);
    ~ModelChecker();
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    QStringList Complaints() const;

private:
    bool collecting_; // set before the tester is made, which checks the model at once
    QAbstractItemModelTester tester_;
};

} // namespace lumo::test
