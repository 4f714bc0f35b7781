/*
 * Keeps the window's layout in an INI file between runs. Save and Load have to agree on the key
 * names, and SavePane and LoadPane on those inside each pane's group. The geometry key marks a
 * file that holds a saved state; any other missing key falls back to an empty or default value.
 * Each call opens its own QSettings, so only the path is shared.
 */
#include "window/window_state.h"

#include <QDir>
#include <QSettings>
#include <QVariant>

namespace lumo {

namespace {

QVariantList ToVariants(const QList<int>& numbers) {
    QVariantList list;
    for (const int number : numbers)
        list.push_back(number);
    return list;
}

// Reverses ToVariants. A missing key gives an empty list, and an element that is not a number
// becomes 0.
QList<int> FromVariants(const QVariant& value) {
    QList<int> numbers;
    for (const QVariant& number : value.toList())
        numbers.push_back(number.toInt());
    return numbers;
}

void SavePane(QSettings& settings, const QString& group, const PaneState& pane) {
    settings.beginGroup(group);
    settings.setValue("columnWidths", ToVariants(pane.columnWidths));
    settings.setValue("sortColumn", pane.sortColumn);
    settings.setValue("sortOrder", pane.sortOrder);
    settings.setValue("viewStyle", pane.viewStyle);
    settings.endGroup();
}

PaneState LoadPane(QSettings& settings, const QString& group) {
    settings.beginGroup(group);
    // The braces fill PaneState in the order of its members, so a change to the struct's order has
    // to be made here too. The fallbacks match the struct's own defaults.
    PaneState pane{FromVariants(settings.value("columnWidths")), settings.value("sortColumn", 0).toInt(),
                   settings.value("sortOrder", 0).toInt(), settings.value("viewStyle", -1).toInt()};
    // Left open, the group would also apply to the keys read next, and localFolder would be looked
    // up inside remotePane.
    settings.endGroup();
    return pane;
}

} // namespace

WindowStateFile::WindowStateFile(QString path) : path_(std::move(path)) {}

QString WindowStateFile::ForThisUser() {
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // A variable set to nothing counts as unset.
    const QString base = config.isEmpty() ? QDir::homePath() + "/.config" : QString::fromLocal8Bit(config);
    return base + "/lumoftp/window.conf";
}

std::optional<WindowStateValues> WindowStateFile::Load() const {
    QSettings settings(path_, QSettings::IniFormat);
    if (!settings.contains("geometry"))
        return std::nullopt;
    WindowStateValues values;
    values.geometry = settings.value("geometry").toByteArray();
    values.panesSplitter = settings.value("panesSplitter").toByteArray();
    values.logSplitter = settings.value("logSplitter").toByteArray();
    values.localSplitter = settings.value("localSplitter").toByteArray();
    values.queueSplitter = settings.value("queueSplitter").toByteArray();
    values.local = LoadPane(settings, "localPane");
    values.remote = LoadPane(settings, "remotePane");
    values.localFolder = settings.value("localFolder").toByteArray();
    return values;
}

void WindowStateFile::Save(const WindowStateValues& values) const {
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue("geometry", values.geometry);
    settings.setValue("panesSplitter", values.panesSplitter);
    settings.setValue("logSplitter", values.logSplitter);
    settings.setValue("localSplitter", values.localSplitter);
    settings.setValue("queueSplitter", values.queueSplitter);
    SavePane(settings, "localPane", values.local);
    SavePane(settings, "remotePane", values.remote);
    settings.setValue("localFolder", values.localFolder);
    settings.sync();
}

} // namespace lumo
