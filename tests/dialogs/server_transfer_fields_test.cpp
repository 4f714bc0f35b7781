// The server properties' listings choice, kept times and checksums: shown from the entry, taken back from
// the controls, and kept through the server list file; an entry of an older file and a new entry. The
// simultaneous transfers likewise.
#include "dialogs/server_properties_dialog.h"
#include "stores/server_list_file.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

using test::TempDir;

// One combination of the three settings. The name becomes part of the test's name, so googletest
// wants it unique and made of letters, digits and underscores.
struct TransferCase {
    const char* name;
    bool machineListings;
    bool keepTimes;
    bool verify;
};

// Googletest finds this through the type's namespace and prints the case by name in failure
// messages instead of dumping its bytes.
void PrintTo(const TransferCase& c, std::ostream* out) {
    *out << c.name;
}

// All eight combinations of the three flags. In the names, "list" or "mlsd" stands for the first
// flag, "times" for the second and "verified" for the third, so list_times is false, true, false.
constexpr TransferCase kTransferCases[] = {
    {"list_nothing_kept", false, false, false}, {"list_times", false, true, false},
    {"list_verified", false, false, true},      {"list_times_verified", false, true, true},
    {"mlsd_nothing_kept", true, false, false},  {"mlsd_times", true, true, false},
    {"mlsd_verified", true, false, true},       {"mlsd_times_verified", true, true, true},
};

// Both texts must equal the combo box items to the letter: findText gives -1 for a text it does
// not find, and setting that index would clear the choice.
constexpr const char* kMachineReadable = "Machine-readable where offered";
constexpr const char* kListOnly = "LIST only";

// Holds a scratch directory for the server list file and the dialog under test. Open has to run
// before the control accessors, which go through dialog_.
class TransferFieldsTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
        // without its directory.
        std::string error;
        ASSERT_TRUE(dir_.Create("transfer-fields", &error)) << error;
    }
    // Names the same directory on each call, so that what is saved through one location is found
    // again through the next.
    ServerListLocation Location() const { return ServerListLocation(dir_.Path(), dir_.Path(), true); }
    void Open(const ServerEntry& entry) {
        // The chooser does nothing, as no test here browses for a directory.
        dialog_ = std::make_unique<TFFtpBase>(entry, [](const QString&, auto) {});
        dialog_->open();
    }
    QComboBox* Listings() const { return dialog_->findChild<QComboBox*>("ListingsCombo"); }
    QCheckBox* KeepTimes() const { return dialog_->findChild<QCheckBox*>("KeepTimesCB"); }
    QCheckBox* Verify() const { return dialog_->findChild<QCheckBox*>("VerifyCB"); }
    QSpinBox* Connections() const { return dialog_->findChild<QSpinBox*>("ConnectionsSpin"); }
    // The entry saved to the server list file and read again.
    ServerEntry ThroughTheStore(const ServerEntry& entry) const {
        // Saves a list of this one entry. A test may call this several times, and the size check
        // below then also shows that a save replaces the earlier list instead of adding to it. The
        // checks are EXPECTs because googletest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(SaveServerList({entry}, Location()).ok);
        const ServerListLoad load = LoadServerList(Location());
        EXPECT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.entries.size(), 1u);
        // After a failed load a default entry is returned, so the test reports its differences
        // instead of calling front on an empty list.
        return load.entries.empty() ? ServerEntry() : load.entries.front();
    }
    void ExpectShown(bool machineListings, bool keepTimes, bool verify) const {
        EXPECT_EQ(Listings()->currentText(), machineListings ? kMachineReadable : kListOnly);
        EXPECT_EQ(KeepTimes()->isChecked(), keepTimes);
        EXPECT_EQ(Verify()->isChecked(), verify);
    }

    TempDir dir_;
    std::unique_ptr<TFFtpBase> dialog_;
};

// Starts from a new entry but sets all three flags, so the defaults of a new entry (listings and
// times on, verify off) cannot hide a value that was lost.
ServerEntry Named(bool machineListings, bool keepTimes, bool verify) {
    ServerEntry entry = NewServerEntry();
    entry.Name = "Archive";
    entry.Server = "127.0.0.1";
    entry.MachineListings = machineListings;
    entry.KeepTimes = keepTimes;
    entry.Verify = verify;
    return entry;
}

// Adds the parameter to the shared fixture, which the tests without a table use as it is.
class TransferFieldsTableTest : public TransferFieldsTest,
                                public testing::WithParamInterface<TransferCase> {};

// Goes from file to dialog and back: the flags must survive the store first, and then an untouched
// dialog must return an entry equal to the stored one.
TEST_P(TransferFieldsTableTest, AStoredEntryIsShownAndComesBackAsItWas) {
    const TransferCase& c = GetParam();
    const ServerEntry stored = ThroughTheStore(Named(c.machineListings, c.keepTimes, c.verify));
    EXPECT_EQ(stored.MachineListings, c.machineListings);
    EXPECT_EQ(stored.KeepTimes, c.keepTimes);
    EXPECT_EQ(stored.Verify, c.verify);
    Open(stored);
    ExpectShown(c.machineListings, c.keepTimes, c.verify);
    EXPECT_EQ(dialog_->EditedEntry(), stored);
}

// Chosen in the controls, each from its opposite, handed back, saved and read again.
TEST_P(TransferFieldsTableTest, WhatTheUserChoosesIsWhatTheFileKeeps) {
    const TransferCase& c = GetParam();
    // For list_times the dialog opens with machine-readable listings, no kept times and verifying
    // on; the choice and the two clicks then turn every setting round. A control whose change was
    // not taken back would leave the opposite value in the file.
    Open(Named(!c.machineListings, !c.keepTimes, !c.verify));
    Listings()->setCurrentIndex(Listings()->findText(c.machineListings ? kMachineReadable : kListOnly));
    KeepTimes()->click();
    Verify()->click();
    const ServerEntry stored = ThroughTheStore(dialog_->EditedEntry());
    EXPECT_EQ(stored.MachineListings, c.machineListings);
    EXPECT_EQ(stored.KeepTimes, c.keepTimes);
    EXPECT_EQ(stored.Verify, c.verify);
    // A field that was not touched must come through beside the changed ones.
    EXPECT_EQ(stored.Name, "Archive");
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferFieldsTableTest, testing::ValuesIn(kTransferCases),
                         [](const testing::TestParamInfo<TransferCase>& row) { return row.param.name; });

// A line written before the keys existed: LIST only, nothing kept or verified, and OK alone keeps it so.
TEST_F(TransferFieldsTest, AnEntryOfAnOlderFileListsWithListAndKeepsNothing) {
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before LoadServerList reads it.
    std::ofstream(Location().FileToRead())
        << "Name=Old;Server=127.0.0.1;Port=21;User=bob;Anonymous=0;SavePassword=1;Security=0;Passive=0;\r\n";
    const ServerListLoad load = LoadServerList(Location());
    ASSERT_TRUE(load.ok) << load.error;
    // Fatal, because front is called on the list next and needs an entry there.
    ASSERT_EQ(load.entries.size(), 1u);
    Open(load.entries.front());
    ExpectShown(false, false, false);
    EXPECT_EQ(Connections()->value(), 0) << "files move on the browsing connection, as they always did";
    const ServerEntry stored = ThroughTheStore(dialog_->EditedEntry());
    EXPECT_FALSE(stored.MachineListings);
    EXPECT_FALSE(stored.KeepTimes);
    EXPECT_FALSE(stored.Verify);
    EXPECT_EQ(stored.Connections, 0);
}

// The counterpart of the older file: a new entry gets the defaults true, true, false and two
// simultaneous transfers, where a line without those keys gives false throughout and 0.
TEST_F(TransferFieldsTest, ANewEntryListsMachineReadableAndKeepsTimesWithoutVerifying) {
    Open(NewServerEntry());
    ExpectShown(true, true, false);
    const ServerEntry edited = dialog_->EditedEntry();
    EXPECT_TRUE(edited.MachineListings);
    EXPECT_TRUE(edited.KeepTimes);
    EXPECT_FALSE(edited.Verify);
    EXPECT_EQ(Connections()->value(), 2);
    EXPECT_EQ(edited.Connections, 2);
}

// Each count the field offers, from a stored entry and chosen by the user, kept through the file; past the
// ends the field holds at them.
TEST_F(TransferFieldsTest, TheSimultaneousTransfersAreShownChosenAndKeptFromNoneToTen) {
    // The value set below is 10 less the count, so 0, 1, 2 and 10 become 10, 9, 8 and 0. None
    // equals the count it replaces, so a change that was not taken back would be noticed. A count
    // of 5 would not do, being its own counterpart.
    for (const int count : {0, 1, 2, 10}) {
        ServerEntry entry = Named(true, true, false);
        entry.Connections = count;
        Open(ThroughTheStore(entry));
        EXPECT_EQ(Connections()->value(), count);
        Connections()->setValue(10 - count);
        EXPECT_EQ(ThroughTheStore(dialog_->EditedEntry()).Connections, 10 - count);
    }
    // Works on the dialog left open by the last round, which now stands at 0. QSpinBox brings a
    // value outside its range to the nearer end, so 11 becomes 10 and -1 becomes 0.
    Connections()->setValue(11);
    EXPECT_EQ(Connections()->value(), 10);
    Connections()->setValue(-1);
    EXPECT_EQ(Connections()->value(), 0);
    // At 0 the field shows words in place of the digit.
    EXPECT_EQ(Connections()->text(), "None (files move on the browsing connection)");
}

TEST_F(TransferFieldsTest, TheControlsAreNamedForAScreenReader) {
    Open(NewServerEntry());
    // Fatal, since itemText gives an empty text for an index that does not exist and the checks
    // below would then mislead.
    ASSERT_EQ(Listings()->count(), 2);
    EXPECT_EQ(Listings()->itemText(0), kMachineReadable);
    EXPECT_EQ(Listings()->itemText(1), kListOnly);
    EXPECT_EQ(Listings()->accessibleName(), "Listings");
    EXPECT_EQ(KeepTimes()->accessibleName(), "Keep modification times");
    EXPECT_EQ(Verify()->accessibleName(), "Verify checksums");
    EXPECT_EQ(Connections()->accessibleName(), "Simultaneous transfers");
    bool labelled = false;
    // The label has to carry the text and also have the combo box as its buddy, which is what ties
    // the two together; a label with the right text alone does not count.
    for (const QLabel* label : dialog_->findChildren<QLabel*>())
        labelled = labelled || (label->buddy() == Listings() && label->text() == "Listings");
    EXPECT_TRUE(labelled);
}

// Tab goes on from the last of the user fields to the listings, kept times and checksums, and from there
// round to the first field.
TEST_F(TransferFieldsTest, TheTabOrderTakesTheTransferFieldsLast) {
    Open(NewServerEntry());
    // nextInFocusChain gives the direct neighbour, even one that Tab would skip, so a widget put
    // between two of these fails the test.
    EXPECT_EQ(dialog_->findChild<QWidget*>("SavePasswordCB")->nextInFocusChain(), Listings());
    EXPECT_EQ(Listings()->nextInFocusChain(), KeepTimes());
    EXPECT_EQ(KeepTimes()->nextInFocusChain(), Verify());
    EXPECT_EQ(Verify()->nextInFocusChain(), Connections());
}

} // namespace
} // namespace lumo
