/*
 * Lets a dialog from a separate library edit a copy of the settings, and copies the result back
 * only if the dialog accepts; a missing entry point counts as declined.
 */
#include "api/settings_dialog.h"

#include "runtime/module.h"

#include <cstddef>
#include <cstdint>

namespace zentra {
namespace {

constexpr const char* dialog_library = "quorrel.dll"; // on every platform

#pragma pack(push, 1)
// Packed, 877 + 148 puts marker at 1025; natural alignment would move it to 1028.
struct dialog_exchange {
    mpeg_v_settings settings;
    uint8_t zero_877[148] = {};
    uint32_t marker = 0xFFFFFFFF;
    uint8_t zero_1029[8] = {};
};
#pragma pack(pop)
static_assert(sizeof(dialog_exchange) == 1037 && offsetof(dialog_exchange, marker) == 1025);

using dialog_entry = int32_t(dialog_exchange* exchange, intptr_t, intptr_t, intptr_t);
constexpr intptr_t dialog_selector = 103;
constexpr int32_t dialog_accepted = 0;

} // namespace

bool run_settings_dialog(mpeg_v_settings& settings) {
    const sibling_library library(dialog_library);
    const auto dialog = library.entry<dialog_entry>("zentraDialog");
    dialog_exchange exchange{settings};
    if (!dialog || dialog(&exchange, 0, dialog_selector, 0) != dialog_accepted)
        return false;
    settings = exchange.settings;
    return true;
}

} // namespace zentra
