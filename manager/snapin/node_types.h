#pragma once

// The identities the snap-in serves: its classes, the node types of its nodes (with the names
// the console shows for them) and the node types of the two parent nodes it extends.

#include "platform/base/guid.h"

/// The standalone snap-in (component data with a persisted document).
inline constexpr CLSID CLSID_MMCStandaloneData = platform::MakeGuid("08B017E8-47AD-4D1B-A928-94FFD77E9950");
/// The namespace extension under Computer Management and Server Manager.
inline constexpr CLSID CLSID_MMCExtensionData = platform::MakeGuid("5868BB8C-E3E5-4111-AB2D-B83FE00FAFFE");
/// The about information of both.
inline constexpr CLSID CLSID_MMCExtensionAbout = platform::MakeGuid("2FC11162-83EE-47ED-87DA-490D7402230C");

/// Parent node types under which the server root is inserted by the extension.
inline constexpr GUID kCompManagerNodeType = platform::MakeGuid("476E6449-AAFF-11D0-B944-00C04FD8D5B0");
inline constexpr GUID kServerManagerNodeType = platform::MakeGuid("BD1C2544-CF5B-4640-B83E-A5B71AAE2E4A");

// Node types of the snap-in's own nodes.
inline constexpr GUID kRootNodeType = platform::MakeGuid("131B7A14-B8F8-43B3-BC0F-D405DFF046E3");
inline constexpr GUID kRepositoriesNodeType = platform::MakeGuid("B1858DBB-2A4E-4519-B3A6-6CECA91BFCB6");
/// Repository and folder nodes share one node type; their type names are set per node.
inline constexpr GUID kRepositoryNodeType = platform::MakeGuid("75303CE5-43D8-485A-8866-9CE7E7A7A35B");
inline constexpr GUID kUsersNodeType = platform::MakeGuid("E9EDD1AC-9D38-4339-BFEB-82619EAAAFE3");
inline constexpr GUID kUserNodeType = platform::MakeGuid("79F51B3E-0172-4D9D-A878-D92C6F95C4CF");
inline constexpr GUID kGroupsNodeType = platform::MakeGuid("8C2EC820-A541-49B3-8410-847A735BA878");
inline constexpr GUID kGroupNodeType = platform::MakeGuid("CECDFE13-A897-40F0-9093-8476188D4A54");
inline constexpr GUID kJobsNodeType = platform::MakeGuid("7CC038BD-8EA7-4A0D-918E-50EDCEAA1032");
inline constexpr GUID kJobNodeType = platform::MakeGuid("E9FF7794-6613-4065-9A9E-9EA47752E4FD");

// Type names (the root's type name is the product display name, string 119).
inline constexpr char kRepositoriesTypeName[] = "Repositories";
inline constexpr char kUsersTypeName[] = "Users";
inline constexpr char kUserTypeName[] = "User";
inline constexpr char kGroupsTypeName[] = "Groups";
inline constexpr char kGroupTypeName[] = "Group";
inline constexpr char kJobsTypeName[] = "Jobs";
inline constexpr char kJobTypeName[] = "Job";

/// Indices in the 19-picture image list shared by the scope pane and every result pane.
inline constexpr int kImageRoot = 0;
inline constexpr int kImageRepositories = 2;
inline constexpr int kImageRepositoriesWithPermissions = 3;
inline constexpr int kImageAccountList = 6; ///< users, groups and jobs lists
inline constexpr int kImageUser = 10;
inline constexpr int kImageGroup = 12;
inline constexpr int kImageCount = 19;
