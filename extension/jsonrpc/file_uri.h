#pragma once
// file: URIs of the paths the extension sends and receives, spelled as
// `lumenar server` spells them: "C:\a b\x.pas" <-> "file:///C:/a%20b/x.pas",
// "\\server\share\x" <-> "file://server/share/x", "/home/x/a.pas" <->
// "file:///home/x/a.pas". Bytes outside the URI path characters (blanks,
// "%", "#", non-ASCII) are percent-encoded byte by byte; "+" stays "+".

#include <string>
#include <string_view>

namespace extension::jsonrpc {

// Drive and UNC paths (either separator) in the Windows style, others in the
// Posix style. A path that is not absolute (also "\x" and "C:x") raises
// EArgumentException naming it.
std::string FilePathToUri(std::string_view path);

// The path of a file: URI: a drive or UNC path with backslashes, a path
// rooted at "/" as it is; empty for a URI that is no file: URI (another
// scheme, text that is no URI, a query or fragment, an encoded separator).
std::string UriToFilePath(std::string_view uri);

}  // namespace extension::jsonrpc
