#pragma once
// What a tree control asks of the data behind it: children counted and
// fetched lazily per element (null is the invisible root), and each row's
// display record filled when the row is first shown.

#include <cstdint>
#include <functional>
#include <string>

#include "extension/tessel/disposing.h"

namespace extension::ide {

// The file a structure view reveals: the active editor's file and the
// project that holds it; only the project when no project holds the file;
// both empty without a project.
struct TActiveFileInfo {
  std::string ProjectFileName;
  std::string FileName;
};

// Font styles of a row's caption (only bold is used).
enum class TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;
constexpr bool HasStyle(TFontStyles styles, TFontStyle style) {
  return (styles & static_cast<uint8_t>(style)) != 0;
}

// A row's initial states; ivsHasChildren gives the row an expander before
// its children are counted.
enum class TVirtualNodeInitState : uint8_t { ivsDisabled = 1, ivsExpanded = 2, ivsHasChildren = 4, ivsSelected = 8 };
using TVirtualNodeInitStates = uint8_t;
constexpr bool HasState(TVirtualNodeInitStates states, TVirtualNodeInitState state) {
  return (states & static_cast<uint8_t>(state)) != 0;
}

// The display record of one row.
template <class T>
struct TNodeDataOf {
  std::string Caption;
  std::string Description;  // drawn after the caption in grey
  std::string IconId;       // an image name of the image service
  std::string Hint;
  std::string Id;  // the row's key
  T* Element = nullptr;
  TFontStyles CaptionStyles = 0;
};

template <class T>
using TTreeDataChangeEvent = std::function<void(T* element)>;

template <class T>
class ITreeDataProvider {
 public:
  virtual ~ITreeDataProvider() = default;
  // The number of children of the element (of the root for null); may load
  // them first and raise when that fails. -1: unknown.
  virtual int GetChildCount(T* elementOpt) = 0;
  // Valid for an index below the count GetChildCount gave for the element.
  virtual T* GetChild(T* elementOpt, int index) = 0;
  virtual T* GetParent(T* element) = 0;
  virtual void InitNode(T* element, TNodeDataOf<T>* data, TVirtualNodeInitStates& states) = 0;
  virtual tessel::IDisposablePtr OnChange(TTreeDataChangeEvent<T> handler) = 0;
};

}  // namespace extension::ide
