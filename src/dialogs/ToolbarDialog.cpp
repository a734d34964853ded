/*
 * Runs the dockable palette of tool buttons: four action tools, one button per active library and
 * an add-library button, laid out in a row or a column to match the panel's shape. The constructor
 * registers the palette as the controller's view and reloads the active libraries before it builds
 * the buttons; the destructor unregisters it and waits for the controller's threads. Download
 * progress and completion only set flags under flagsMutex, and OnIdle reads them later to create
 * the library part, rebuild the library buttons and run the progress dialog. Every event handler
 * goes through RunPaletteHandler.
 */
#include "dialogs/ToolbarDialog.hpp"

#include "Main/Globals.hpp"
#include "Main/Guard.hpp"
#include "Main/ModifyProduct.hpp"
#include "Main/ShellCommands.hpp"
#include "controllers/BrowserController.hpp"
#include "controllers/LibraryController.hpp"
#include "dialogs/BrowserDialog.hpp"
#include "dialogs/DialogSupport.hpp"
#include "dialogs/LibpartNameDialogs.hpp"
#include "dialogs/LibraryDialog.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/HostApi.hpp"
#include "ostrel/interop/Interop.hpp"
#include "transfer/ClipboardMessage.hpp"
#include "transfer/Http.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

namespace tarvel::dialogs {
namespace {

// Each ActionTool carries one of these commands; OnActionTool, EnableModifyTool and
// OnAddLibraryTool find a button's purpose by comparing against them.
constexpr const char* ModifyCommand = "modify";
constexpr const char* SettingsCommand = "setting";
constexpr const char* HelpCommand = "help";
constexpr const char* AboutCommand = "about";
constexpr const char* AddLibraryCommand = "addlib";

// STRS 23000 entry 4: a library button without a web address.
constexpr std::int16_t NoAddressList = 23000;
// The loaded text may hold a "%s", which OnLibraryButton replaces with the library's shown name.
constexpr std::int16_t NoAddressIndex = 4;

// While a browser dialog is open the watcher leaves the clipboard to it.
class BrowserDialogOpen {
public:
    // Scoped flag: the destructor clears it even when the guarded work throws.
    explicit BrowserDialogOpen(ToolbarController& controller) : controller_(controller)
    {
        controller_.browserDialogOpen.store(true);
    }
    ~BrowserDialogOpen() { controller_.browserDialogOpen.store(false); }
    // Copying is deleted, because a copy's destructor would clear the flag while the original
    // still holds it.
    BrowserDialogOpen(const BrowserDialogOpen&) = delete;
    BrowserDialogOpen& operator=(const BrowserDialogOpen&) = delete;

private:
    ToolbarController& controller_;
};

// A handler of the palette: nothing thrown reaches the host, and the palette is not
// destroyed under it (the shell's clean-up may run inside a dialog it started).
void RunPaletteHandler(const std::function<void()>& work, bool idle = false)
{
    // PaletteInUse lives for the whole of the work; idle passes on whether the call comes from an
    // idle event.
    const PaletteInUse inUse(idle);
    RunGuarded(work);
}

}  // namespace

ToolbarDialog::ToolbarDialog(const GS::Guid& paletteGuid)
    : PaletteX(paletteGuid),
      dialogCache(ImagesFolderUtf8()),
      controller(&toolbarController),
      horizontal(true),
      separator(GetPanel(), ids::Toolbar::Separator, &dialogCache)
{
    // The view is registered with release ordering before anything else, so the controller can
    // reach this palette from here on.
    controller->view.store(this, std::memory_order_release);
    // Must run before InitializeControls, which makes one library button for each entry of
    // activeLibraries.
    controller->ReloadActiveLibraries();
    GetPanel().EnableIdleEvent(false);
    InitializeControls();
    GetPanel().BeginEventProcessing();
    GetPanel().SetStatus(0);
    GetPanel().SetMinClientSize(50, 34);
}

ToolbarDialog::~ToolbarDialog()
{
    // No thread may call this view once it is gone: the watcher and the downloads
    // are stopped and waited for (the shell's clean-up has done so already).
    ITokenAndArtifactsView* self = this;
    // Clears the view only if it still points to this palette; a view registered by another
    // palette in the meantime is left in place.
    controller->view.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    // The wait is bounded at ten seconds; on timeout only a line goes to stderr and destruction
    // goes on.
    if (!controller->StopAndJoin(std::chrono::seconds(10)))
        std::fputs("Tarvel: a thread of the palette has not ended\n", stderr);
}

void ToolbarDialog::InitializeControls()
{
    GetPanel().EnableItems();
    // Nothing thrown in a handler may reach the host.
    onCloseRequested = [this](bool, bool) {
        // A close request only hides the palette (see Close); the object stays alive.
        RunPaletteHandler([this] { Close(true); });
        return true;
    };
    onResized = [this] { RunPaletteHandler([this] { OnResize(); }); };
    onToolTipRequested = [this](short itemId, GS::UniString* text) {
        // Capturing by reference is enough here, because RunPaletteHandler runs the work before
        // this lambda returns.
        RunPaletteHandler([&] { OnToolTipRequested(itemId, text); });
    };
    onIdle = [this] { RunPaletteHandler([this] { OnIdle(); }, true); };

    const std::shared_ptr<ActionTool> tools[] = {
        MakeActionTool(ModifyCommand, L"Modify product", "menu_modify.png", 32502),
        MakeActionTool(SettingsCommand, L"Settings", "menu_settings.png", 32503),
        MakeActionTool(HelpCommand, L"Help", "menu_help2.png", 32504),
        MakeActionTool(AboutCommand, L"About", "menu_info.png", 32508),
    };
    // Buttons start at originX and each one moves x on by buttonWidth + gap; at this point
    // everything is laid out horizontally, and LayoutButtons moves it later.
    short x = originX;
    for (const auto& tool : tools) {
        const int index = static_cast<int>(actionButtons.size());
        actionButtons.push_back(MakeToolButton(tool, x));
        // The button's position in actionButtons is captured by value, so each handler looks up
        // its own tool.
        actionButtons.back()->onClick = [this, index] { RunPaletteHandler([&] { OnActionTool(index); }); };
        x = static_cast<short>(x + buttonWidth + gap);
    }
    // The separator sits one extra gap after the last action button, and the libraries start gap +
    // 1 past it, the 1 being the separator's thickness.
    x = static_cast<short>(x + gap);
    separator->SetPosition(x, originY);
    x = static_cast<short>(x + gap + 1);
    for (std::size_t i = 0; i < controller->activeLibraries.size(); ++i) {
        libraryButtons.push_back(MakeLibraryButton(i, DG::Rect(x, originY, static_cast<short>(x + buttonWidth),
                                                               static_cast<short>(originY + buttonHeight))));
        x = static_cast<short>(x + buttonWidth + gap);
    }
    addLibraryButtons.push_back(
        MakeToolButton(MakeActionTool(AddLibraryCommand, L"Add library", "menu_addlib.png", 32506), x));
    addLibraryButtons.back()->onClick = [this] { RunPaletteHandler([this] { OnAddLibraryTool(0); }); };

    // A panel that is taller than it is wide starts vertical; LayoutButtons below then moves the
    // buttons to fit.
    if (GetPanel().GetClientHeight() > GetPanel().GetClientWidth())
        horizontal = false;
    // false keeps the library buttons just made and only moves them.
    LayoutButtons(false);
    // The modify tool is enabled only while the selection holds a product.
    EnableModifyTool(SelectionHoldsProduct());
    StopClipboardWatcher();
}

std::unique_ptr<ActionToolButton> ToolbarDialog::MakeToolButton(const std::shared_ptr<ActionTool>& tool, short x)
{
    auto button = std::make_unique<ActionToolButton>(
        GetPanel(), DG::Rect(x, originY, static_cast<short>(x + buttonWidth), static_cast<short>(originY + buttonHeight)),
        &dialogCache);
    button->SetValue(tool);
    return button;
}

// The index is narrowed for the click handler, and OnLibraryButton checks it against
// libraryButtons.size().
std::unique_ptr<LibraryButton> ToolbarDialog::MakeLibraryButton(std::size_t index, const DG::Rect& rect)
{
    auto button = std::make_unique<LibraryButton>(GetPanel(), rect, &dialogCache);
    button->SetValue(controller->activeLibraries[index]);
    const auto i = static_cast<std::uint16_t>(index);
    button->onClick = [this, i] { RunPaletteHandler([&] { OnLibraryButton(i); }); };
    return button;
}

// along is the x position in a horizontal layout and the y position in a vertical one; the other
// coordinate is fixed at the origin.
DG::Rect ToolbarDialog::ButtonRect(short along) const
{
    if (horizontal)
        return DG::Rect(along, originY, static_cast<short>(along + buttonWidth),
                        static_cast<short>(originY + buttonHeight));
    return DG::Rect(originX, along, static_cast<short>(originX + buttonWidth), static_cast<short>(along + buttonHeight));
}

void ToolbarDialog::Place(DG::Item& item, short along) const
{
    if (horizontal)
        item.SetPosition(along, originY);
    else
        item.SetPosition(originX, along);
}

// Walks the main axis. For example, horizontal, with four action buttons of width w and gap g:
// they sit at originX, originX+w+g and so on, so c ends at originX+4(w+g). The separator goes at
// c+g and the first library button at c+2g+1.
void ToolbarDialog::LayoutButtons(bool rebuildLibraries)
{
    const short step = horizontal ? buttonWidth : buttonHeight;
    short c = horizontal ? originX : originY;
    for (const auto& button : actionButtons) {
        Place(button->GetItem(), c);
        c = static_cast<short>(c + step + gap);
    }
    short d = static_cast<short>(c + gap);
    Place(separator.GetItem(), d);
    if (horizontal)
        separator->SetSize(1, buttonHeight);
    else
        separator->SetSize(buttonWidth, 1);
    d = static_cast<short>(d + gap + 1);
    // A rebuild discards the old library buttons and makes new ones from activeLibraries, which is
    // needed when that list has changed; new buttons are shown and redrawn explicitly.
    if (rebuildLibraries) {
        libraryButtons.clear();
        for (std::size_t i = 0; i < controller->activeLibraries.size(); ++i) {
            libraryButtons.push_back(MakeLibraryButton(i, ButtonRect(d)));
            libraryButtons.back()->GetItem().Show();
            libraryButtons.back()->GetItem().Redraw(true, false);
            d = static_cast<short>(d + step + gap);
        }
    } else {
        for (const auto& button : libraryButtons) {
            Place(button->GetItem(), d);
            d = static_cast<short>(d + step + gap);
        }
    }
    for (const auto& button : addLibraryButtons) {
        Place(button->GetItem(), d);
        d = static_cast<short>(d + step + gap);
    }
    // The host sizes a docked panel, so only a floating one is resized.
    if (GetPanel().IsDocked())
        return;
    // The panel's length is one gap past the last button; its depth is the button size plus the
    // origin plus one gap.
    const auto e = static_cast<short>(d + gap);
    if (horizontal)
        GetPanel().SetClientSize(e, static_cast<short>(buttonHeight + originY + gap), 1, false);
    else
        GetPanel().SetClientSize(static_cast<short>(buttonWidth + originX + gap), e, 1, false);
}

bool ToolbarDialog::Show()
{
    GetPanel().Activate();
    GetPanel().Show(DG::ModelessBase::TopModeless);
    GetPanel().BringToFront();
    return true;
}

void ToolbarDialog::ShowWindow() { GetPanel().Show(DG::ModelessBase::TopModeless); }

void ToolbarDialog::HideWindow() { GetPanel().Hide(); }

bool ToolbarDialog::IsWindowVisible() const { return GetPanel().IsVisible(); }

void ToolbarDialog::SendCloseRequest() { GetPanel().SendCloseRequest(); }

void ToolbarDialog::EnableModifyTool(bool enable)
{
    // Remembered so that EnableItems can restore this state after enabling everything; only the
    // first modify button is changed.
    modifyToolEnabled = enable;
    for (const auto& button : actionButtons) {
        if (button->GetValue() && button->GetValue()->command == ModifyCommand) {
            button->GetItem().SetStatus(enable);
            button->GetItem().Redraw(true, false);
            return;
        }
    }
}

void ToolbarDialog::EnableItems()
{
    GetPanel().EnableItems();
    // Enabling the palette does not make the selection a product.
    EnableModifyTool(modifyToolEnabled);
}

void ToolbarDialog::DisableItems() { GetPanel().DisableItems(); }

void ToolbarDialog::StartClipboardWatcher() { controller->StartClipboardWatcher(GetPanel().GetWindow()); }

void ToolbarDialog::StopClipboardWatcher() { controller->StopClipboardWatcher(); }

// The watcher is stopped and the panel hidden, not destroyed; the result is always true.
bool ToolbarDialog::Close(bool)
{
    StopClipboardWatcher();
    GetPanel().Hide();
    return true;
}

void ToolbarDialog::OnDownloadFinished()
{
    // Only flags are set here; OnIdle creates the part. Clearing downloadStarted keeps a finished
    // download from also starting the progress dialog.
    std::lock_guard lock(flagsMutex);
    downloadFinished = true;
    downloadStarted = false;
    progressDialog.SetDone();
}

bool ToolbarDialog::AskLibraryPartName(const std::wstring& name)
{
    // The name dialog writes the accepted name to controller->libPartName; the result tells
    // whether it was accepted.
    LibpartNameToolbarDialog dialog(controller);
    dialog.SetName(name);
    return dialog.Invoke();
}

void ToolbarDialog::SetProgress(std::int16_t percent)
{
    std::lock_guard lock(flagsMutex);
    // While the progress dialog runs, every percentage goes straight to it. Otherwise a value of 0
    // or less is ignored, and the first positive one starts the download once. For example, 0, 5,
    // 20 arriving before an idle event: 0 is dropped, 5 begins the download, 20 only updates.
    if (progressRunning) {
        progressDialog.SetPercent(percent);
        return;
    }
    if (percent <= 0)
        return;
    // The start: what an earlier download told the progress dialog is forgotten
    // before this one's worker can report.
    if (!downloadStarted) {
        downloadStarted = true;
        progressDialog.BeginDownload();
    }
    progressDialog.SetPercent(percent);
}

// Downloads are never cancelled from the palette.
bool ToolbarDialog::IsCancelled() { return false; }

void ToolbarDialog::OnIdle()
{
    // After the clean-up nothing more is done: the palette only waits to be destroyed.
    if (DialogsEnded())
        return;
    // What the watcher left for this thread: report lines, the reload of the libraries.
    controller->DrainUserInterfaceQueue();
    bool finished = false;
    {
        std::lock_guard lock(flagsMutex);
        // Read and cleared in one step under the lock, so each completion is handled once only.
        finished = std::exchange(downloadFinished, false);
        if (finished) {
            // Resetting both flags means a finished download does not also start the progress
            // dialog in this same idle pass.
            progressRunning = false;
            downloadStarted = false;
        }
    }
    if (finished) {
        // A download that was let go is not the controller's any more: it creates nothing.
        // The name is checked against the parts of the product library folder.
        EnsureProductLibraryActive();
        // The dialogs may end during this step, so it is checked again before the panel is
        // touched.
        controller->CreateLibraryPart();
        // The clean-up ended the name dialog: the palette is on its way out.
        if (DialogsEnded())
            return;
        ClearClipboardMessage(GetPanel().GetWindow());
        // The catalogue's library may have just become active.
        LayoutButtons(true);
    }
    bool start = false;
    {
        std::lock_guard lock(flagsMutex);
        // downloadStarted is consumed here; setting progressRunning before Run makes SetProgress
        // send percentages straight to the dialog.
        start = std::exchange(downloadStarted, false);
        progressRunning = start;
    }
    if (!start)
        return;
    // A completion that arrives from now on closes the dialog at its first idle event.
    progressDialog.Run();
    // Once Run has returned, SetProgress goes back to collecting the start of the next download.
    std::lock_guard lock(flagsMutex);
    progressRunning = false;
}

void ToolbarDialog::OnResize()
{
    // A square panel counts as horizontal.
    horizontal = GetPanel().GetClientWidth() >= GetPanel().GetClientHeight();
    const short sx = separator->GetPosition().x;
    // A horizontal layout puts the separator after the action buttons, never at originX, and a
    // vertical layout always puts it at originX. So a relayout happens only when the orientation
    // has actually changed.
    if ((horizontal && sx == originX) || (!horizontal && sx != originX))
        LayoutButtons(false);
}

void ToolbarDialog::OnToolTipRequested(short itemId, GS::UniString* text)
{
    // Action and add-library buttons give their tool's caption, and library buttons give the
    // library's name. The first matching id ends the search; an unknown id leaves text as it was.
    for (const ActionButtons* buttons : {&actionButtons, &addLibraryButtons}) {
        for (const auto& button : *buttons) {
            if (button->GetItem().GetId() == itemId) {
                if (button->GetValue())
                    *text = ostrel::ac::interop::ToUniString(button->GetValue()->caption);
                return;
            }
        }
    }
    for (const auto& button : libraryButtons) {
        if (button->GetItem().GetId() == itemId) {
            if (button->GetValue())
                *text = ostrel::ac::interop::ToUniString(button->GetValue()->name);
            return;
        }
    }
}

void ToolbarDialog::OnActionTool(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= actionButtons.size() || !actionButtons[index]->GetValue())
        return;
    const std::string command = actionButtons[index]->GetValue()->command;
    if (command == ModifyCommand) {
        // The browser flag stays set for the whole of ModifyProduct.
        const BrowserDialogOpen open(*controller);
        ModifyProduct();
    } else if (command == SettingsCommand) {
        ShowSettingsDialog();
    } else if (command == HelpCommand) {
        OpenHelp();
    } else if (command == AboutCommand) {
        ShowAboutDialog();
    }
}

void ToolbarDialog::OnLibraryButton(std::uint16_t index)
{
    if (index >= libraryButtons.size() || !libraryButtons[index]->GetValue())
        return;
    const Library& library = *libraryButtons[index]->GetValue();
    // A library without a web address (none given, or one of another scheme, which
    // the library list refused) has no catalogue to open: the user hears why.
    if (!IsHttpUrl(ostrel::WStringToUtf8(library.url))) {
        std::string text = ostrel::ac::interop::LoadResourceStringUtf8(NoAddressList, NoAddressIndex);
        // Only the first "%s" is replaced.
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, ShownName(library));
        HostApi_Report(GS::UniString(text.c_str(), GS::CC_UTF8), true);
        return;
    }
    const BrowserDialogOpen open(*controller);
    // The controller is declared before the dialog, so the dialog is destroyed first and never
    // outlives the controller it was given.
    BrowserController browserController(library.url, kCatalogueBrowserPath, false);
    DGBrowserDialog dialog(browserController);
    dialog.Invoke();
}

void ToolbarDialog::OnAddLibraryTool(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= addLibraryButtons.size() ||
        !addLibraryButtons[index]->GetValue() || addLibraryButtons[index]->GetValue()->command != AddLibraryCommand)
        return;
    {
        // A separate controller serves the dialog; with no libraries, nothing is shown and no
        // relayout happens.
        LibraryController libraries = LibraryController::ForLibraryDialog();
        if (libraries.Libraries().empty())
            return;
        LibraryDialog dialog(libraries);
        // The choices are saved and the palette's list reloaded only when the dialog was accepted
        // and the dialogs have not ended meanwhile.
        if (dialog.Invoke() && !DialogsEnded()) {
            libraries.SaveActiveLibraries(false);
            controller->ReloadActiveLibraries();
        }
    }
    // The relayout runs after the dialog and its controller are gone, even after a cancel.
    if (!DialogsEnded())
        LayoutButtons(true);
}

}  // namespace tarvel::dialogs
