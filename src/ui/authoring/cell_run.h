// SPDX-License-Identifier: MIT
#pragma once

#include "authoring_services.h"
#include "prompt_palette_state.h"

#include <functional>
#include <memory>
#include <optional>

namespace folvia::ui {

// One opening of a cell's prompt palette: what its close action and its run
// for the cell share. The run outlives the palette, so this does too.
struct PaletteLaunch {
    // The run for the cell is in progress.
    bool running = false;
    bool closed = false;
    // Removes the palette's layer, which lets its cell go; called once.
    std::function<void()> removeLayer;

    // The launch's close action: nothing while the run is in progress or
    // once closed; otherwise removes the layer.
    void close();
};

// The page's run for one cell: marks it, asks the model with the request's
// instructions, model and sources, and writes the answer as the cell's text
// into the collection the palette was opened for, also when another
// collection is shown by then. A blank answer, or the engine's no-content
// text for an item without any of the chosen sources, leaves the cell as it
// was (the AI service has told the user of the missing content). A second
// call while the first runs is ignored. Failures are only logged: the AI
// service tells the user about provider failures itself. At the end the
// cell is let go and the palette, when still open, closes.
QCoro::Task<> runColumnAiForCell(std::shared_ptr<PaletteLaunch> launch, AuthoringServices services, PageLinkRef link,
                                 std::optional<QString> collectionKey, CellSubmitRequest request);

} // namespace folvia::ui
