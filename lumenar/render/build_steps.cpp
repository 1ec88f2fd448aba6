#include "lumenar/render/build_steps.h"

#include <chrono>
#include <utility>

#include "lumenar/docgen/build_event.h"
#include "lumenar/errors/generator_errors.h"
#include "lumenar/render/learn_site.h"
#include "support/log/log.h"

namespace lumenar::render {

namespace {

constexpr std::string_view kBuildStepsLog = "lumenar::render::build";
constexpr std::string_view kTocTitle = "Table of Contents";

template <class T>
const T* first_entry(const manifest::Outputs& outputs) {
  for (const manifest::Output& o : outputs.output)
    if (const T* entry = std::get_if<T>(&o)) return entry;
  return nullptr;
}

template <class T>
bool any_active(const manifest::Outputs& outputs) {
  for (const manifest::Output& o : outputs.output)
    if (const T* entry = std::get_if<T>(&o); entry && entry->active) return true;
  return false;
}

}  // namespace

support::Result<OutputChoice> select_outputs(std::optional<manifest::OutputFormat> format,
                                             const manifest::Outputs& outputs, std::string_view manifest_path) {
  OutputChoice choice;
  const bool has_chm = first_entry<manifest::ChmOutput>(outputs) != nullptr;
  if (format == manifest::OutputFormat::Html) {
    choice.html = true;
  } else if (format == manifest::OutputFormat::Chm) {
    choice.html = true;
    choice.chm = has_chm;
    choice.chm_entry_missing = !has_chm;
  } else if (any_active<manifest::ChmOutput>(outputs)) {
    choice.html = choice.chm = true;
  } else if (any_active<manifest::HtmlOutput>(outputs)) {
    choice.html = true;
  }
  if (choice.html && first_entry<manifest::HtmlOutput>(outputs) == nullptr)
    return errors::missing_output_error("HTML", manifest_path);
  return choice;
}

support::Result<docgen::BuildStats> run_build(BuildRequest request, BuildSteps& steps) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const manifest::DocProject& project = request.project;
  docgen::Reporter& reporter = request.reporter;

  SUPPORT_TRY(steps.check(request.allow_unresolved_crefs, reporter, request.cancel));
  support::Result<TocOutcome> toc = steps.build_toc(request.learn_theme);
  if (!toc.ok()) return std::move(toc).error();

  support::Result<OutputChoice> choice = select_outputs(request.output_format, project.outputs, request.manifest_path);
  if (!choice.ok()) return std::move(choice).error();
  if (choice->chm_entry_missing) {
    reporter.report(docgen::BuildEvent{
        docgen::event::Warning{errors::missing_output_error("CHM", request.manifest_path).message()}});
  }

  std::unique_ptr<SiteRenderer> renderer;
  if (choice->html) {
    const auto* html = first_entry<manifest::HtmlOutput>(project.outputs);
    support::Result<std::string> dir = resolve_output_dir(request.manifest_dir, html->output_directory);
    if (!dir.ok()) return std::move(dir).error();
    support::Result<std::unique_ptr<SiteRenderer>> made = steps.make_renderer(request.learn_theme, std::move(*dir));
    if (!made.ok()) return std::move(made).error();
    renderer = std::move(*made);
  }
  std::optional<std::string> chm_file;
  if (choice->chm && renderer) {
    const auto* chm = first_entry<manifest::ChmOutput>(project.outputs);
    support::Result<std::string> file = resolve_output_dir(request.manifest_dir, chm->output_file_name);
    if (!file.ok()) return std::move(file).error();
    chm_file = std::move(*file);
  }

  reporter.report(docgen::BuildEvent{
      docgen::event::PreparingGenerator{toc->topics, renderer != nullptr, chm_file.has_value()}});

  auto engine = std::make_shared<LockedEngine>();
  engine->engine = std::move(request.engine);
  const BuildContext context{Toc{std::string(kTocTitle), std::move(toc->nodes)},
                             std::move(toc->search_items),
                             project,
                             steps.topic_source(),
                             steps.resources(),
                             std::move(toc->sym_urls),
                             std::move(engine),
                             request.fs,
                             reporter,
                             request.jobs,
                             request.cancel,
                             request.dry_run};

  docgen::BuildStats stats;
  if (renderer) {
    stats.html = renderer->render(context);
    const std::string html_dir = renderer->output_dir();
    renderer.reset();
    if (chm_file) {
      static const std::vector<std::string> kNoFiles;
      const std::vector<std::string>& files = stats.html->ok() ? stats.html->value().files : kNoFiles;
      stats.chm = steps.build_chm(*chm_file, html_dir, files, context);
    }
  }

  support::log::debug(kBuildStepsLog, "{}", stats.fmt());
  const bool failed = (stats.html && !stats.html->ok()) || (stats.chm && !stats.chm->ok());
  if (!failed) {
    reporter.report(docgen::BuildEvent{docgen::event::Finished{
        "Building", project.title, std::chrono::duration_cast<docgen::Duration>(Clock::now() - start)}});
  }
  return stats;
}

}  // namespace lumenar::render
