// The server properties' encryption choice and passive mode: shown from the entry, taken back from the
// controls, and kept through the server list file; an entry of an older file and a new entry.
#include "dialogs/server_properties_dialog.h"
#include "stores/server_list_file.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

using test::TempDir;

struct ConnectionCase {
    const char* name;
    ServerSecurity security;
    bool passive;
    const char* shownChoice; // what the encryption box shows
};

void PrintTo(const ConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr ConnectionCase kConnectionCases[] = {
    {"plain_active", ServerSecurity::None, false, "No encryption"},
    {"plain_passive", ServerSecurity::None, true, "No encryption"},
    {"offered_active", ServerSecurity::TlsIfOffered, false, "Use TLS if the server offers it"},
    {"offered_passive", ServerSecurity::TlsIfOffered, true, "Use TLS if the server offers it"},
    {"required_active", ServerSecurity::TlsRequired, false, "Require TLS"},
    {"required_passive", ServerSecurity::TlsRequired, true, "Require TLS"},
    {"implicit_active", ServerSecurity::ImplicitTls, false, "Implicit TLS (port 990)"},
    {"implicit_passive", ServerSecurity::ImplicitTls, true, "Implicit TLS (port 990)"},
};

class ConnectionFieldsTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(dir_.Create("connection-fields", &error)) << error;
    }
    ServerListLocation Location() const { return ServerListLocation(dir_.Path(), dir_.Path(), true); }
    void Open(const ServerEntry& entry) {
        dialog_ = std::make_unique<TFFtpBase>(entry, [](QString&) { return false; });
        dialog_->open();
    }
    QComboBox* Security() const { return dialog_->findChild<QComboBox*>("SecurityCombo"); }
    QCheckBox* Passive() const { return dialog_->findChild<QCheckBox*>("PassiveCB"); }
    // The entry as the dialog hands it back, saved to the server list file and read again.
    ServerEntry ThroughTheStore(const ServerEntry& entry) const {
        EXPECT_TRUE(SaveServerList({entry}, Location()).ok);
        const ServerListLoad load = LoadServerList(Location());
        EXPECT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.entries.size(), 1u);
        return load.entries.empty() ? ServerEntry() : load.entries.front();
    }

    TempDir dir_;
    std::unique_ptr<TFFtpBase> dialog_;
};

ServerEntry Named(ServerSecurity security, bool passive) {
    ServerEntry entry = NewServerEntry();
    entry.Name = "Archive";
    entry.Server = "127.0.0.1";
    entry.Security = security;
    entry.Passive = passive;
    return entry;
}

class ConnectionFieldsTableTest : public ConnectionFieldsTest,
                                  public testing::WithParamInterface<ConnectionCase> {};

// Saved, read back into the dialog, shown, and handed back unchanged.
TEST_P(ConnectionFieldsTableTest, AStoredEntryIsShownAndComesBackAsItWas) {
    const ConnectionCase& c = GetParam();
    const ServerEntry stored = ThroughTheStore(Named(c.security, c.passive));
    EXPECT_EQ(stored.Security, c.security);
    EXPECT_EQ(stored.Passive, c.passive);
    Open(stored);
    EXPECT_EQ(Security()->currentText(), c.shownChoice);
    EXPECT_EQ(Passive()->isChecked(), c.passive);
    EXPECT_EQ(dialog_->EditedEntry(), stored);
}

// Chosen in the controls (from the opposite of each field), handed back, saved and read again.
TEST_P(ConnectionFieldsTableTest, WhatTheUserChoosesIsWhatTheFileKeeps) {
    const ConnectionCase& c = GetParam();
    Open(Named(c.security == ServerSecurity::None ? ServerSecurity::TlsRequired : ServerSecurity::None,
               !c.passive));
    Security()->setCurrentIndex(Security()->findText(c.shownChoice));
    if (Passive()->isChecked() != c.passive)
        Passive()->click();
    const ServerEntry stored = ThroughTheStore(dialog_->EditedEntry());
    EXPECT_EQ(stored.Security, c.security);
    EXPECT_EQ(stored.Passive, c.passive);
    EXPECT_EQ(stored.Name, "Archive");
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionFieldsTableTest, testing::ValuesIn(kConnectionCases),
                         [](const testing::TestParamInfo<ConnectionCase>& row) { return row.param.name; });

// A line written before either key existed: plain and active, and the dialog shows it so; OK alone keeps it.
TEST_F(ConnectionFieldsTest, AnEntryOfAnOlderFileShowsNoEncryptionAndActiveMode) {
    std::ofstream(Location().FileToRead())
        << "Name=Old;Server=127.0.0.1;Port=21;User=bob;Anonymous=0;SavePassword=1;\r\n";
    const ServerListLoad load = LoadServerList(Location());
    ASSERT_TRUE(load.ok) << load.error;
    ASSERT_EQ(load.entries.size(), 1u);
    Open(load.entries.front());
    EXPECT_EQ(Security()->currentText(), "No encryption");
    EXPECT_FALSE(Passive()->isChecked());
    const ServerEntry stored = ThroughTheStore(dialog_->EditedEntry());
    EXPECT_EQ(stored.Security, ServerSecurity::None);
    EXPECT_FALSE(stored.Passive);
}

TEST_F(ConnectionFieldsTest, ANewEntryStartsPassiveWithTlsWhereOffered) {
    Open(NewServerEntry());
    EXPECT_TRUE(Passive()->isChecked());
    EXPECT_EQ(Security()->currentText(), "Use TLS if the server offers it");
    const ServerEntry edited = dialog_->EditedEntry();
    EXPECT_TRUE(edited.Passive);
    EXPECT_EQ(edited.Security, ServerSecurity::TlsIfOffered);
}

TEST_F(ConnectionFieldsTest, TheChoicesAreTheFourLevelsInOrderAndNamedByTheirCaptions) {
    Open(NewServerEntry());
    ASSERT_EQ(Security()->count(), 4);
    EXPECT_EQ(Security()->itemText(0), "No encryption");
    EXPECT_EQ(Security()->itemText(1), "Use TLS if the server offers it");
    EXPECT_EQ(Security()->itemText(2), "Require TLS");
    EXPECT_EQ(Security()->itemText(3), "Implicit TLS (port 990)");
    EXPECT_EQ(Security()->accessibleName(), "Encryption");
    EXPECT_EQ(Passive()->accessibleName(), "Passive mode");
    EXPECT_EQ(Passive()->text(), "Passive mode");
    // The caption's label leads to the box.
    bool labelled = false;
    for (const QLabel* label : dialog_->findChildren<QLabel*>())
        labelled = labelled || (label->buddy() == Security() && label->text() == "Encryption");
    EXPECT_TRUE(labelled);
}

// Implicit TLS's port comes with its choice, and FTP's with the others, where the port is the one the other
// choice gave; a port the user set stays.
TEST_F(ConnectionFieldsTest, ThePortFollowsImplicitTlsUnlessTheUserSetOne) {
    struct Step {
        const char* choice;
        const char* port;
    };
    const auto portShown = [this] { return dialog_->findChild<QLineEdit*>("PortEdt")->text().toStdString(); };
    const auto choose = [this](const char* choice) {
        Security()->setCurrentIndex(Security()->findText(choice));
    };
    Open(NewServerEntry());
    for (const Step step : {Step{"Implicit TLS (port 990)", "990"}, Step{"Require TLS", "21"},
                            Step{"Implicit TLS (port 990)", "990"}, Step{"No encryption", "21"}}) {
        SCOPED_TRACE(step.choice);
        choose(step.choice);
        EXPECT_EQ(portShown(), step.port);
    }
    choose("Implicit TLS (port 990)");
    EXPECT_EQ(dialog_->EditedEntry().Port, 990);

    ServerEntry own = Named(ServerSecurity::None, true);
    own.Port = 2121;
    Open(own);
    choose("Implicit TLS (port 990)");
    EXPECT_EQ(portShown(), "2121");

    // What an entry holds is shown as it is: opening does not move the port.
    ServerEntry implicitOnItsPort = Named(ServerSecurity::ImplicitTls, true);
    implicitOnItsPort.Port = 21;
    Open(implicitOnItsPort);
    EXPECT_EQ(portShown(), "21");
    EXPECT_EQ(dialog_->EditedEntry(), implicitOnItsPort);
}

// Tab goes from the port to the encryption box and passive mode, then on to the description.
TEST_F(ConnectionFieldsTest, TheTabOrderTakesTheNewFieldsAfterThePort) {
    Open(NewServerEntry());
    QWidget* port = dialog_->findChild<QWidget*>("PortEdt");
    EXPECT_EQ(port->nextInFocusChain(), Security());
    EXPECT_EQ(Security()->nextInFocusChain(), Passive());
    EXPECT_EQ(Passive()->nextInFocusChain(), dialog_->findChild<QWidget*>("DescriptionMemo"));
}

} // namespace
} // namespace lumo
