/*
 * Reads and writes single attributes of the settings file through the shared loader and
 * RewriteSettings. GetAttribute reads only the update element under the root, while SetAttribute
 * can write any element under it. ApplySettings takes the changes the view collects, writes each
 * one, then closes the view.
 */
#include "controllers/SettingsController.hpp"

#include "Main/Globals.hpp"
#include "controllers/SettingsFile.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/HostApi.hpp"

namespace tarvel {

SettingsController::SettingsController() : settingsPath_(SettingsFilePath()) {}

bool SettingsController::GetAttribute(const std::wstring& attribute, std::string& value) const
{
    pugi::xml_document document;
    // A damaged file still gives what parsed before the damage, so only a missing one returns
    // false here.
    if (LoadSettingsDocument(settingsPath_, document) == SettingsLoad::Missing)
        return false;
    // pugixml chains absent nodes as empty handles, so a missing Settings or update element ends
    // in a null attribute and false below.
    const pugi::xml_attribute found = document.child(ostrel::WStringToUtf8(settingsElementName).c_str())
                                          .child(ostrel::WStringToUtf8(updateElementName).c_str())
                                          .attribute(ostrel::WStringToUtf8(attribute).c_str());
    if (!found)
        return false;
    value = found.value();
    return true;
}

bool SettingsController::SetAttribute(const std::wstring& element, const std::wstring& attribute, const char* value)
{
    const std::string elementName = ostrel::WStringToUtf8(element);
    const std::string attributeName = ostrel::WStringToUtf8(attribute);
    return RewriteSettings(
        settingsPath_,
        [&](pugi::xml_node settings, LeftOutValues& leftOut) {
            pugi::xml_node node = settings.child(elementName.c_str());
            if (!node)
                node = settings.append_child(elementName.c_str());
            // A null value is written as an empty attribute; dropped characters are named in
            // leftOut and reported to the host once the file is written.
            SetSettingsValue(node, attributeName.c_str(), std::string_view(value != nullptr ? value : ""), leftOut);
        },
        [](const std::string& line) { HostApi_Report(GS::UniString(line.c_str(), GS::CC_UTF8), false); });
}

void SettingsController::ApplySettings()
{
    if (view == nullptr)
        return;
    std::vector<SettingChange> changes;
    view->CollectSettings(changes);
    // Each change is its own read-modify-write of the file; a failed write neither stops the
    // others nor keeps the view open.
    for (const SettingChange& change : changes)
        SetAttribute(change.element, change.attribute, change.value.c_str());
    view->Close(true);
}

}  // namespace tarvel
