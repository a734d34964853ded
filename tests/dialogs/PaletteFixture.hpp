// The toolbar palette inside the stand-in host, with the data folders, the standard
// catalogue on a loopback server, and helpers for its libraries and items.
#pragma once

#include "ControllerFixture.hpp"
#include "DialogIds.hpp"
#include "MisbehavingServer.hpp"
#include "DialogNames.hpp"
#include "Main/Globals.hpp"
#include "Pictures.hpp"
#include "controllers/ToolbarController.hpp"
#include "dialogs/ToolbarDialog.hpp"
#include "standin/Dialogs.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tarvel::testing {

namespace dg = standin::dg;

struct StoredLibrary {
    std::string id;
    std::string name;
    std::string logo;  // file name in Images; "" for none
    std::string url;
};

// A product's CAD data that stalls, trickles or never ends, the largest artifact and
// the reason its Session Report line gives, under a stall limit of one second.
struct MisbehavingCadData {
    MisbehavingServer::Way way;
    std::uint64_t maxArtifactBytes;
    std::string why;
};

class PaletteFixture : public ControllerFixture {
protected:
    // Each way of misbehaving CAD data once, left to run into its bound.
    static std::vector<MisbehavingCadData> BoundedMisbehaviours()
    {
        return {
            {MisbehavingServer::Way::StallAfterHeaders, std::uint64_t{1} << 40,
             "less than 1 byte per second arrived for 1 s"},
            // A byte every 1.5 s (the server's trickle period).
            {MisbehavingServer::Way::Trickle, std::uint64_t{1} << 40, "less than 1 byte per second arrived for 1 s"},
            {MisbehavingServer::Way::EndlessChunked, 65536, "the answer is larger than 65536 bytes"},
        };
    }
    static Deployment Bounded(const MisbehavingCadData& cadData)
    {
        Deployment deployment = CurrentDeployment();
        deployment.stallTime = std::chrono::seconds(1);
        deployment.maxZipBytes = cadData.maxArtifactBytes;
        return deployment;
    }
    // The catalogue door's message with the semaphore given and its CAD data at the address.
    std::string DoorJsonWithCadDataAt(const std::string& semaphore, const std::string& address)
    {
        std::string json = ProductJson("doors-classic", semaphore);
        const std::string model = Server().Url("/products/door/model.xml");
        json.replace(json.find(model), model.size(), address);
        return json;
    }

    void TearDown() override
    {
        palette_.reset();
        EXPECT_TRUE(toolbarController.StopAndJoin(std::chrono::seconds(10)));
        standin::win::ClearClipboard();
        ControllerFixture::TearDown();
    }

    // Settings.xml with these active libraries.
    void StoreLibraries(const std::vector<StoredLibrary>& libraries)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<Settings>\n\t<ActiveLibraries>\n";
        for (const StoredLibrary& library : libraries)
            text += "\t\t<Library id=\"" + library.id + "\" name=\"" + library.name + "\" logo=\"" + library.logo +
                    "\" url=\"" + library.url + "\" description=\"\" is_in_menu=\"false\" />\n";
        text += "\t</ActiveLibraries>\n</Settings>\n";
        WriteSettings(text);
    }
    void WriteLogo(const std::string& name, int width, int height, std::uint32_t argb)
    {
        WritePngFile((ImagesFolder() / name).string(), width, height, argb);
    }

    // Makes the palette and shows it, as the shell does.
    dialogs::ToolbarDialog& OpenPalette()
    {
        palette_ = std::make_unique<dialogs::ToolbarDialog>(toolbarPaletteGuid);
        palette_->Show();
        return *palette_;
    }
    dialogs::ToolbarDialog& Palette() { return *palette_; }
    void ClosePalette() { palette_.reset(); }

    // Runs the palette's scripted actions.
    void Act()
    {
        ASSERT_TRUE(dg::RunUntil("the user's actions on the palette",
                                 [] { return dg::PendingActions(ids::Toolbar::Dialog) == 0; }));
        dg::PumpEvents(std::chrono::milliseconds(30));
    }

    static std::vector<dg::ItemInfo> Items() { return dg::FindPanel(ids::Toolbar::Dialog)->items; }
    // The items other than the separator: the buttons, in their order on the palette.
    static std::vector<dg::ItemInfo> Buttons()
    {
        std::vector<dg::ItemInfo> buttons;
        for (const dg::ItemInfo& item : Items())
            if (item.kind == "useritem")
                buttons.push_back(item);
        std::stable_sort(buttons.begin(), buttons.end(), [](const dg::ItemInfo& a, const dg::ItemInfo& b) {
            return a.rect.left + a.rect.top < b.rect.left + b.rect.top;
        });
        return buttons;
    }
    static DG::Rect Rect(short x, short y, short w, short h)
    {
        return DG::Rect(x, y, static_cast<short>(x + w), static_cast<short>(y + h));
    }

private:
    std::unique_ptr<dialogs::ToolbarDialog> palette_;
};

}  // namespace tarvel::testing
