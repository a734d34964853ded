/*
 * Implements a button user item that shows the picture of an action tool or a library, scaled to
 * fit and centred, and runs its onClick command when clicked. SetValue derives a caption and a
 * native image from the value through the CaptionOf and PictureOf overloads chosen by the value's
 * type. Library logos come from the content cache through GetLibraryIcon, and only when the logo
 * name passes IsPlainImageName. Clicks arrive through OnClicked or OnMouseUp, and OnUpdate draws
 * under RunGuarded. The two explicit instantiations at the end fix the value types the template
 * serves.
 */
#include "dialogs/IconAndTextButton.hpp"

#include "Main/Guard.hpp"
#include "ostrel/Text.hpp"
#include "ostrel/interop/Interop.hpp"
#include "transfer/Pictures.hpp"

#include <algorithm>
#include <exception>

namespace tarvel::dialogs {
namespace {

using ostrel::ac::dgx::IIconOwner;

// A null value gives an empty caption.
std::wstring CaptionOf(const std::shared_ptr<ActionTool>& tool) { return tool ? tool->caption : std::wstring(); }
std::wstring CaptionOf(const std::shared_ptr<Library>& library) { return library ? library->name : std::wstring(); }

// A tool's picture comes from its resource id; the content cache is not used.
std::shared_ptr<IIconOwner> PictureOf(const std::shared_ptr<ActionTool>& tool, ostrel::ApplicationContentCache*)
{
    if (!tool)
        return nullptr;
    return ostrel::ac::dgx::ResourceIcon::Create(tool->iconResourceId);
}

std::shared_ptr<IIconOwner> PictureOf(const std::shared_ptr<Library>& library, ostrel::ApplicationContentCache* cache)
{
    return GetLibraryIcon(library, cache);
}

}  // namespace

std::shared_ptr<IIconOwner> GetLibraryIcon(const std::shared_ptr<Library>& library,
                                           ostrel::ApplicationContentCache* cache)
{
    // A null library, no cache or an empty logo name yields no icon.
    if (!library || cache == nullptr || library->logo.empty())
        return nullptr;
    std::string path;
    try {
        path = ostrel::WStringToUtf8(library->logo);
    } catch (const std::exception&) {
        // A logo name that is no text names no file.
        return nullptr;
    }
    // Only a picture of the Images folder itself, never a device or another file there.
    if (!IsPlainImageName(path))
        return nullptr;
    return cache->Get(path, ostrel::AnyKey());
}

template <typename T>
IconAndTextButtonUserItem<T>::IconAndTextButtonUserItem(const DG::Panel& panel, const DG::Rect& rect,
                                                        ostrel::ApplicationContentCache* cache)
    : ostrel::ac::dgx::UserItemX<IconAndTextButtonUserItem<T>>(panel, rect, cache)
{
}

template <typename T>
IconAndTextButtonUserItem<T>::~IconAndTextButtonUserItem() = default;

template <typename T>
void IconAndTextButtonUserItem<T>::SetValue(T newValue)
{
    const std::wstring text = CaptionOf(newValue);
    const std::shared_ptr<IIconOwner> picture = PictureOf(newValue, this->GetContentCache());
    // When the value gives neither text nor picture, the previous caption and icon stay as they
    // are, though the value itself is still replaced below.
    if (!text.empty() || picture) {
        caption = ostrel::ac::interop::ToUniString(text);
        // A content picture gives its native image directly; a resource icon is wrapped in a
        // native image at scale 1.0.
        if (auto content = std::dynamic_pointer_cast<ostrel::ac::dgx::ContentIcon>(picture))
            icon = content->GetNativeImage();
        else if (auto resource = std::dynamic_pointer_cast<ostrel::ac::dgx::ResourceIcon>(picture))
            icon = DG::NativeImage(resource->GetIcon(), 1.0).GetNativeImage();
    }
    value = std::move(newValue);
}

template <typename T>
void IconAndTextButtonUserItem<T>::OnClicked(const DG::ItemClickEvent&)
{
    if (this->GetItem().IsEnabled() && this->onClick) {
        // Copied before the call, as in OnMouseUp, so the command runs from a local even if the
        // button's handler changes while it runs.
        auto command = this->onClick;
        command();
    }
}

template <typename T>
void IconAndTextButtonUserItem<T>::OnMouseUp(const DG::ItemMouseUpEvent&, bool* processed)
{
    *processed = false;
    // processed is set only when a command will run, so a mouse-up on a disabled button, or on one
    // without a command, passes on.
    if (this->GetItem().IsEnabled() && this->onClick) {
        // The command may run a modal dialog; nothing of the button is used after it.
        auto command = this->onClick;
        *processed = true;
        command();
    }
}

template <typename T>
void IconAndTextButtonUserItem<T>::OnUpdate(const DG::UserItemUpdateEvent& ev)
{
    // The draw event is a handler like any other: nothing thrown may reach the host.
    RunGuarded([&] { Draw(ev); });
}

template <typename T>
void IconAndTextButtonUserItem<T>::Draw(const DG::UserItemUpdateEvent& ev)
{
    NewDisplay::UserItemUpdateNativeContext context(ev);
    const bool enabled = this->GetItem().IsEnabled();
    // A caption would be drawn in this font and colour; the button shows none.
    context.SetFont("Arial", 11);
    // A lighter grey when the button is disabled.
    const std::uint8_t grey = enabled ? 0x54 : 0x90;
    context.SetForeColor(NewDisplay::Color{grey, grey, grey, 255});

    const auto w = static_cast<float>(icon.GetWidth());
    const auto h = static_cast<float>(icon.GetHeight());
    // An icon without size draws nothing.
    if (w == 0 || h == 0)
        return;
    const auto width = static_cast<float>(this->GetItem().GetWidth());
    const auto height = static_cast<float>(this->GetItem().GetHeight());
    // No room inside the margin: nothing to draw.
    if (width <= 2 || height <= 2)
        return;
    // Each axis only scales down, to fit inside a one-unit margin on each side, never up; the
    // smaller factor keeps the aspect. A 64 by 32 icon in a 34 by 34 item gives sx = 32 / 64 =
    // 0.5, sy = 1, so s = 0.5, drawn 32 by 16 at x = 1, y = 9.
    const float sx = w > width - 2 ? (width - 2) / w : 1.0f;
    const float sy = h > height - 2 ? (height - 2) / h : 1.0f;
    const float s = std::min(sx, sy);
    const double x = (width - w * s) * 0.5;
    const double y = (height - h * s) * 0.5;
    // A disabled button's icon is drawn at half opacity.
    context.DrawImage(icon, s, s, 0, x, y, true, enabled ? 1.0 : 0.5, NewDisplay::FilteringSmooth,
                      NewDisplay::BlitEffect::None);
}

// The member templates are defined in this file, so only these two value types can be used.
template class IconAndTextButtonUserItem<std::shared_ptr<ActionTool>>;
template class IconAndTextButtonUserItem<std::shared_ptr<Library>>;

}  // namespace tarvel::dialogs
