#pragma once

// The sample snap-in that the console tests load: its class ids, node types and commands.
//
// Tree: the static node "Sample Root (Local)" (or "(COMPUTER)") with the children "Items" (a
// list of named items, sorted by the snap-in in natural order), "Notes" (a message view) and
// "Page" (an HTML view with the links "sample://Ping/" and an https help link). The namespace
// extension inserts "Sample Extension (COMPUTER)" under the Computer Management node.
// Persisted stream: version 1, the computer name and the item names.

#include "platform/base/guid.h"

namespace sample {

inline constexpr CLSID kSnapinClsid = platform::MakeGuid("F4B5753D-6E68-42F3-A005-A03A1CF337CD");
inline constexpr CLSID kAboutClsid = platform::MakeGuid("05EE090F-19A9-4D2E-B176-802A425FCB20");
inline constexpr CLSID kExtensionClsid = platform::MakeGuid("513A9D8B-0DFB-4153-A45C-229F6CDCE0DB");

inline constexpr GUID kRootNodeType = platform::MakeGuid("23D86735-89B5-4F31-A551-A48CAEEE0568");
inline constexpr GUID kFolderNodeType = platform::MakeGuid("1811F154-8E88-44A4-AD14-A9C6479CC634");
inline constexpr GUID kItemNodeType = platform::MakeGuid("136C3762-C695-4DB3-B0C0-068A366AC34D");

inline constexpr int kCommandHello = 100;     // root TOP "Say &Hello"; toolbar button
inline constexpr int kCommandAddItem = 101;   // root and Items NEW "&Item"; toolbar button
inline constexpr int kCommandReset = 102;     // root TASK "&Reset Items"
inline constexpr int kCommandDisabled = 103;  // root TASK "&Disabled Task" (grayed)
inline constexpr int kCommandOpen = 110;      // item row TOP "&Open" (default item)

} // namespace sample
