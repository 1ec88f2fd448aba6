/*
 * Renders an element's page on a database snapshot, then writes it to the client's path and
 * answers null. Cancellation, a rendering error or a write error ends the request earlier.
 */
#include "lumenar/editor/load.h"

#include "korvex/db/ids.h"
#include "lumenar/editor/page.h"

namespace lumenar::editor {

namespace db = korvex::db;
namespace ks = korvex::server;

support::Result<ks::NullResult> handle_load_documentation(ks::Server& server, LoadDocumentationParams params) {
  auto found = server.resolve_document(params.text_document.uri.str());
  if (!found) return std::move(found).error();
  // Declared outside the block so that the page outlives the snapshot, which is gone before the
  // disk write begins.
  std::optional<support::Result<std::string>> page;
  {
    korvex::analysis::Analysis a = server.analysis();
    auto rendered = a.run([&](db::RootDatabase& d) {
      return render_element_page(d, db::Project(found->first), db::SourceFile(found->second), params.element_id,
                                 params.mode, params.layout);
    });
    if (rendered.is_cancelled()) return ks::canceled_error();
    page = std::move(rendered).value();
  }
  if (!*page) return std::move(*page).error();
  if (support::Status written = write_page(params.output_path.string(), **page); !written)
    return std::move(written).error();
  return ks::NullResult{};
}

}  // namespace lumenar::editor
