// Project-file evaluation: a generated .dproj of about 500 lines with
// per-platform property groups for four configurations, each importing an
// option set that imports a shared targets file.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/fpc_corpus.h"
#include "korvex/msbuild/condition.h"
#include "korvex/msbuild/configuration.h"
#include "korvex/msbuild/fs_project_file_system.h"
#include "korvex/msbuild/project_file.h"
#include "platform/fs/memory_file_system.h"

namespace {

using namespace korvex::msbuild;

// The names go into conditions and property keys alike: `Win64` gives `Base_Win64` and
// `Cfg_2_Win64`.
constexpr const char* kPlatforms[] = {"Win32", "Win64", "Android64", "Linux64"};
// The order counts: index c becomes `Cfg_` plus c + 1, and the benchmark argument picks from the
// same array. Release is index 1 and therefore `Cfg_2`.
constexpr const char* kConfigs[] = {"Debug", "Release", "Profile", "Ship"};

// The condition is placed in a double-quoted attribute without escaping, so it may use single
// quotes but no double ones.
std::string group(const std::string& condition, const std::string& body) {
  return "    <PropertyGroup Condition=\"" + condition + "\">\n" + body + "    </PropertyGroup>\n";
}

std::string prop(const std::string& name, const std::string& value) {
  return "        <" + name + ">" + value + "</" + name + ">\n";
}

// Further compiler switches, as the IDE writes them into every group.
std::string switches(const std::string& tag) {
  std::string out;
  // Numbers 0, 3 and 6 refer to `$(Base)` and need expanding; the other five are literal.
  for (int i = 0; i < 8; ++i) out += prop("DCC_" + tag + "Switch" + std::to_string(i), i % 3 ? "true" : "$(Base)");
  return out;
}

// Order matters, as MSBuild evaluates properties from top to bottom. The first groups set marker
// properties for the chosen configuration and platform, and the later groups test those markers to
// decide whether their values apply.
std::string make_project() {
  std::string p = "<Project xmlns=\"http://schemas.microsoft.com/developer/msbuild/2003\">\n    <PropertyGroup>\n";
  // Config and Platform get their defaults only while still empty, so values set earlier are kept.
  p += prop("ProjectGuid", "{6A1F3C2E-92B4-4F5D-8E0A-3C7B9D21E4F6}") + prop("ProjectVersion", "20.1") +
       prop("FrameworkType", "VCL") + prop("AppType", "Application") + prop("MainSource", "App.dpr") +
       prop("Base", "True") + "        <Config Condition=\"'$(Config)'==''\">Debug</Config>\n" +
       "        <Platform Condition=\"'$(Platform)'==''\">Win32</Platform>\n" + prop("TargetedPlatforms", "15");
  p += "    </PropertyGroup>\n";
  // Base was set just above, so the second half of this condition holds for each configuration.
  p += group("'$(Config)'=='Base' or '$(Base)'!=''", prop("Base", "true"));
  // For Win64 this sets `Base_Win64`, which the later groups test instead of comparing the
  // platform name again.
  for (const char* plat : kPlatforms) {
    const std::string key = std::string("Base_") + plat;
    p += group("('$(Platform)'=='" + std::string(plat) + "' and '$(Base)'=='true') or '$(" + key + ")'!=''",
               prop(key, "true") + prop("CfgParent", "Base") + prop("Base", "true"));
  }
  for (const char* plat : kPlatforms) p += group("'$(Base_" + std::string(plat) + ")'!=''", switches(plat));
  // Release on Win64 sets `Cfg_2` in the first group, and the nested loop then sets `Cfg_2_Win64`,
  // whose condition reads `Cfg_2`. The configuration's group must therefore come before its
  // platform groups. CfgParent ends as `Cfg_2`, overwriting `Base`.
  for (int c = 0; c < 4; ++c) {
    const std::string cfg = "Cfg_" + std::to_string(c + 1);
    p += group("'$(Config)'=='" + std::string(kConfigs[c]) + "' or '$(" + cfg + ")'!=''",
               prop(cfg, "true") + prop("CfgParent", "Base") + prop("Base", "true"));
    for (const char* plat : kPlatforms) {
      const std::string key = cfg + "_" + plat;
      p += group("('$(Platform)'=='" + std::string(plat) + "' and '$(" + cfg + ")'=='true') or '$(" + key + ")'!=''",
                 prop(key, "true") + prop("CfgParent", cfg) + prop(cfg, "true") + prop("Base", "true"));
    }
  }
  // List properties end with a reference to themselves, so a value set earlier is kept. The
  // platform group below puts its own names in front in the same way, giving
  // `Winapi;System.Win;Vcl;System;Xml` and so on.
  p += group("'$(Base)'!=''",
             prop("DCC_DcuOutput", ".\\$(Platform)\\$(Config)") + prop("DCC_ExeOutput", ".\\$(Platform)\\$(Config)") +
                 prop("DCC_Namespace", "System;Xml;Data;Datasnap;Web;Soap;$(DCC_Namespace)") +
                 prop("DCC_UnitSearchPath", "..\\Common;$(BDSCOMMONDIR)\\Dcp;$(DCC_UnitSearchPath)") +
                 prop("Icon_MainIcon", "$(BDS)\\bin\\delphi_PROJECTICON.ico") + prop("SanitizedProjectName", "App") +
                 prop("VerInfo_Keys", "CompanyName=;FileDescription=$(MSBuildProjectName);FileVersion=1.0.0.0"));
  for (const char* plat : kPlatforms)
    p += group("'$(Base_" + std::string(plat) + ")'!=''",
               prop("DCC_Namespace", "Winapi;System.Win;Vcl;$(DCC_Namespace)") +
                   prop("DCC_UsePackage", "vcl;rtl;vclx;$(DCC_UsePackage)") +
                   prop("Manifest_File", "$(BDS)\\bin\\default_app.manifest"));
  // DCC_Define shows the order at work. For Release on Win64 the group gives `Release;`, the
  // imported option set makes it `OPTSET_Release;Release;`, and the platform group appends to
  // reach `OPTSET_Release;Release;;Win64`.
  for (int c = 0; c < 4; ++c) {
    const std::string cfg = "Cfg_" + std::to_string(c + 1);
    p += group("'$(" + cfg + ")'!=''",
               prop("DCC_Define", std::string(kConfigs[c]) + ";$(DCC_Define)") + prop("DCC_Optimize", "false") +
                   prop("DCC_DebugDCUs", "true") + prop("DCC_GenerateStackFrames", "true") + switches(cfg));
    // Stands between the configuration's group and its platform groups, so the platform groups see
    // and can override what the option set defines. The path is relative to the project's
    // directory.
    p += "    <Import Project=\"..\\OptionSets\\" + std::string(kConfigs[c]) + ".optset\" Condition=\"'$(" + cfg +
         ")'!='' And Exists('..\\OptionSets\\" + kConfigs[c] + ".optset')\"/>\n";
    for (const char* plat : kPlatforms)
      p += group("'$(" + cfg + "_" + plat + ")'!=''",
                 prop("DCC_Define", "$(DCC_Define);" + std::string(plat)) + prop("DCC_RemoteDebug", "false") +
                     prop("VerInfo_IncludeVerInfo", "true") + switches(cfg + plat));
  }
  p += "    <ItemGroup>\n        <DelphiCompile Include=\"$(MainSource)\"><MainSource>MainSource</MainSource></DelphiCompile>\n";
  p += "        <BuildConfiguration Include=\"Base\"><Key>Base</Key></BuildConfiguration>\n";
  for (int c = 0; c < 4; ++c)
    p += "        <BuildConfiguration Include=\"" + std::string(kConfigs[c]) + "\"><Key>Cfg_" + std::to_string(c + 1) +
         "</Key><CfgParent>Base</CfgParent></BuildConfiguration>\n";
  p += "    </ItemGroup>\n    <ProjectExtensions>\n        <BorlandProject>\n            <Platforms>\n";
  for (const char* plat : kPlatforms)
    p += "                <Platform value=\"" + std::string(plat) + "\">True</Platform>\n";
  p += "            </Platforms>\n        </BorlandProject>\n    </ProjectExtensions>\n";
  // The fixture adds no such file, so the Exists test fails and the import is skipped after its
  // condition has been evaluated.
  p += "    <Import Project=\"$(BDS)\\Bin\\CodeGear.Delphi.Targets\" "
       "Condition=\"Exists('$(BDS)\\Bin\\CodeGear.Delphi.Targets')\"/>\n</Project>\n";
  return p;
}

// Even-numbered options are false and odd ones true. The import names a file beside the option
// set, so it has to be resolved against the option set's directory and not the project's.
std::string make_option_set(const char* config) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Project>\n    <PropertyGroup>\n";
  s += prop("DCC_Define", std::string("OPTSET_") + config + ";$(DCC_Define)");
  for (int i = 0; i < 12; ++i) s += prop("DCC_Option" + std::to_string(i), i % 2 ? "true" : "false");
  s += "    </PropertyGroup>\n    <Import Project=\"Common.targets\" Condition=\"Exists('Common.targets')\"/>\n</Project>\n";
  return s;
}

// Keeps all files in memory, so the disk plays no part in the timings. The project text is also
// held as a member for the benchmarks that parse it directly or count its bytes and lines.
struct Fixture {
  platform::fs::MemoryFileSystem memory;
  std::string project = make_project();

  Fixture() {
    memory.add_file("C:\\Work\\App\\App.dproj", project);
    for (const char* c : kConfigs) memory.add_file(std::string("C:\\Work\\OptionSets\\") + c + ".optset", make_option_set(c));
    // The end of the import chain, reached from the project by way of an option set. It still asks
    // for a property that describes the project.
    memory.add_file("C:\\Work\\OptionSets\\Common.targets",
                    "<Project><PropertyGroup><DCC_Hints>true</DCC_Hints>"
                    "<For>$(MSBuildProjectName)</For></PropertyGroup></Project>\n");
  }
};

// Fixed values in place of the machine's own environment, so `$(BDS)` and `$(BDSCOMMONDIR)` expand
// alike everywhere.
korvex::env::EnvironmentMap environment() {
  korvex::env::EnvironmentMap env;
  env.insert("BDS", "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0");
  env.insert("BDSCOMMONDIR", "C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\23.0");
  return env;
}

void BM_EvaluateProjectConfiguration(benchmark::State& state) {
  Fixture f;
  FsProjectFileSystem fs(f.memory);
  const korvex::env::EnvironmentMap env = environment();
  size_t lines = 0;
  // Counts the project's own lines. The option set and the targets file are evaluated too, but
  // they enter neither this figure nor the bytes processed.
  for (char c : f.project) lines += c == '\n';
  for (auto _ : state) {
    // Everything is evaluated afresh in each iteration, imports included. The argument indexes
    // kConfigs and must stay below 4.
    BuildConfiguration config =
        evaluate_project_configuration(fs, "C:\\Work\\App\\App.dproj", kConfigs[state.range(0)], "Win64", env);
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.project.size()));
  state.counters["project_lines"] = static_cast<double>(lines);
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  bench::record_peak_memory(state);
}
// Runs Debug with 0 and Release with 1, both for Win64.
BENCHMARK(BM_EvaluateProjectConfiguration)->Arg(0)->Arg(1);

// Works on the text alone, with no file system, environment or chosen configuration. Set against
// the benchmark above, it shows how much of the time is reading and how much evaluation.
void BM_ReadProjectFile(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto file = read_project_file(f.project);
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.project.size()));
  bench::record_peak_memory(state);
}
BENCHMARK(BM_ReadProjectFile);

void BM_EvaluateCondition(benchmark::State& state) {
  Fixture f;
  FsProjectFileSystem fs(f.memory);
  EvaluationContext ctx{"C:\\Work\\App\\App.dproj", {}, fs};
  ctx.properties.insert("Platform", "Win64");
  ctx.properties.insert("Cfg_2", "true");
  // The form that make_project writes for Release on Win64. `Cfg_2_Win64` is left unset in the
  // context, so the right side is false and the result rests on the two comparisons on the left,
  // which both hold.
  const std::string condition = "('$(Platform)'=='Win64' and '$(Cfg_2)'=='true') or '$(Cfg_2_Win64)'!=''";
  for (auto _ : state) benchmark::DoNotOptimize(evaluate_condition(condition, ctx));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EvaluateCondition);

}  // namespace
BENCHMARK_MAIN();
