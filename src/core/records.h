// The records the system reads from the network, its own folder and the test entry.
// Readers live in core/record_read.h; the rules that interpret them beside each format.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

namespace fs = std::filesystem;

// ---- The release feed ----

struct FeedRelease {
    std::string id;
    std::string version;
    std::string channel;
    std::string published;
    std::string summary;
    std::string slot;
    std::string record_sha256;
    std::uint64_t zip_size = 0;
    std::optional<Json> pulled;  // none when absent or null
};

struct FeedMod {
    std::map<std::string, std::string> latest;  // channel -> version
    std::vector<FeedRelease> releases;
};

struct Feed {
    std::string schema;
    std::string updated;
    std::map<std::string, FeedMod> mods;  // mod id -> its releases
};

// ---- The release record (release.json) ----

struct FileEntry {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<std::string> url;
};

struct ZipInfo {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
};

struct Changelog {
    std::string summary;
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::vector<std::string> fixed;
    std::vector<std::string> known_issues;
};

struct Record {
    std::string schema;
    std::string id;
    std::string name;
    std::string version;
    std::string slot;
    std::string fs_game;
    std::string published;
    std::vector<FileEntry> files;
    std::uint64_t total_size = 0;
    ZipInfo zip;
    Changelog changelog;
};

// ---- The application feed ----

struct AppFile {
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
};

struct Newest {
    std::string version;
    std::string edition;
    std::string date;
    std::string summary;
    std::vector<std::string> changes;
    std::map<std::string, AppFile> files;  // system name -> file, ordered by bytes
};

struct AppFeed {
    std::string schema;
    std::optional<Newest> newest;
};

// ---- The compiled-in Online Play rules ----

struct DeepRules {
    std::vector<std::string> marker_files;
    std::vector<std::string> name_patterns;
    std::vector<std::string> sha256;
};

// ---- The application's state files ----

struct State {
    std::string state;
    std::string from;
    std::string to;
    std::string edition;
    fs::path target;
    fs::path new_path;  // key "new"
    fs::path old;
    std::string sha256;
    std::string old_sha256;
    std::string token;
    std::uint32_t by_pid = 0;
    std::uint32_t new_pid = 0;
    std::string message;
};

struct Job {
    std::string what;
    std::optional<std::string> stop;
    std::uint32_t pid = 0;
};

struct LaunchNote {
    std::string ours;
    Json prev;  // any JSON value, null included
    std::optional<fs::path> config;
};

struct SeenFile {  // [path, size, modification time in ns]
    std::string path;
    std::uint64_t size = 0;
    std::uint64_t mtime_ns = 0;
};

struct PlacingFile {  // [path, size, sha256]
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

struct Seen {
    std::string version;
    std::vector<SeenFile> files;
    std::string slot;
    bool unfinished = false;
    bool owns = false;
    std::vector<PlacingFile> placing;
};

struct Moved {
    fs::path from;
    fs::path to;
};

struct Kept {
    std::string from;
    fs::path to;
    std::uint64_t bytes = 0;
    std::string why;
    bool moving = false;
};

// ---- The catalogue ----

struct Entry {
    std::string id;
    std::string name;
    std::string summary;
    std::string kind;
    std::string owner;
    std::string game;
    std::string slot;
    std::vector<std::string> modes;
    bool lan_only = false;
    std::optional<std::string> installed;
    std::optional<std::string> releases_page;
    std::optional<std::string> feed;
    Json extra;  // null by default
    std::optional<std::string> shelf;
};

}  // namespace vantrel
