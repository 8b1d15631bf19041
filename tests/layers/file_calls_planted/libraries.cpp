// The file calls of GLib, GIO and zlib. GLib's headers stay off this library's include path:
// the calls are declared here by their C names, which is all an object refers to.
#include <zlib.h>

extern "C" {
// Parameter types stand as void*, int and long for GLib and GIO types; the linker matches only the
// C name, so each list must keep the real argument count and sizes for the calls to pass their
// arguments correctly.
int g_file_set_contents(const char*, const char*, long, void**);
int g_file_set_attribute(void*, const char*, int, void*, int, void*, void**);
void* g_file_set_display_name(void*, const char*, void*, void**);
void* g_file_replace(void*, const char*, int, int, void*, void**);
void* g_file_create(void*, int, void*, void**);
void* g_file_append_to(void*, int, void*, void**);
void* g_file_open_readwrite(void*, void*, void**);
int g_file_delete(void*, void*, void**);
int g_file_trash(void*, void*, void**);
int g_file_make_directory_with_parents(void*, void*, void**);
int g_file_make_symbolic_link(void*, const char*, void*, void**);
int g_file_copy(void*, void*, int, void*, void*, void*, void**);
int g_file_move(void*, void*, int, void*, void*, void*, void**);
void* g_file_enumerate_children(void*, const char*, int, void*, void**);
int g_file_open_tmp(const char*, char**, void**);
void* g_file_new_tmp(const char*, void**, void**);
void* g_dir_open(const char*, unsigned, void**);
int g_mkdir_with_parents(const char*, int);
int g_rename(const char*, const char*);
int g_remove(const char*);
int g_unlink(const char*);
int g_rmdir(const char*);
int g_creat(const char*, int);
int g_open(const char*, int, int);
void* g_fopen(const char*, const char*);
void* g_freopen(const char*, const char*, void*);
int g_chmod(const char*, int);
int g_mkstemp(char*);
char* g_mkdtemp(char*);
int g_key_file_save_to_file(void*, const char*, void**);
int g_utime(const char*, void*);
int g_spawn_async(const char*, char**, char**, int, void*, void*, int*, void**);
void* g_subprocess_newv(const char* const*, int, void**);
void* g_subprocess_launcher_spawnv(void*, const char* const*, void**);
int g_app_info_launch_default_for_uri(const char*, void*, void**);
}

namespace planted {

int glib_set_contents(const char* p) {
    // Writes the one byte "x" to p, replacing any file there; the null error slot means failure
    // shows only as a zero return.
    return g_file_set_contents(p, "x", 1, nullptr);
}
int gio_set_attribute(void* f) {
    // The trailing null pointers pass no cancellable and no error slot, as in the GIO calls below.
    return g_file_set_attribute(f, "unix::mode", 0, nullptr, 0, nullptr, nullptr);
}
void* gio_set_display_name(void* f) {
    return g_file_set_display_name(f, "x", nullptr, nullptr);
}
void* gio_replace(void* f) {
    // A null etag skips the check for a changed file, and the zero make_backup and flags leave no
    // backup.
    return g_file_replace(f, nullptr, 0, 0, nullptr, nullptr);
}
void* gio_create(void* f) {
    return g_file_create(f, 0, nullptr, nullptr);
}
void* gio_append_to(void* f) {
    return g_file_append_to(f, 0, nullptr, nullptr);
}
void* gio_open_readwrite(void* f) {
    return g_file_open_readwrite(f, nullptr, nullptr);
}
int gio_delete(void* f) {
    return g_file_delete(f, nullptr, nullptr);
}
int gio_trash(void* f) {
    return g_file_trash(f, nullptr, nullptr);
}
int gio_make_directory(void* f) {
    // Missing parent folders are created as well, and an existing folder is reported as a failure.
    return g_file_make_directory_with_parents(f, nullptr, nullptr);
}
int gio_make_symbolic_link(void* f) {
    return g_file_make_symbolic_link(f, "x", nullptr, nullptr);
}
int gio_copy(void* a, void* b) {
    // Flags 0 make the copy fail when the destination exists, and null progress arguments leave
    // the copy unreported.
    return g_file_copy(a, b, 0, nullptr, nullptr, nullptr, nullptr);
}
int gio_move(void* a, void* b) {
    return g_file_move(a, b, 0, nullptr, nullptr, nullptr, nullptr);
}
void* gio_enumerate(void* f) {
    // The pattern "*" asks for every attribute of each child.
    return g_file_enumerate_children(f, "*", 0, nullptr, nullptr);
}
int glib_open_tmp(char** name) {
    // A null template takes GLib's default name; name receives the path, which the caller frees
    // with g_free.
    return g_file_open_tmp(nullptr, name, nullptr);
}
void* gio_new_tmp(void** stream) {
    return g_file_new_tmp(nullptr, stream, nullptr);
}
void* glib_dir_open(const char* p) {
    return g_dir_open(p, 0, nullptr);
}
int glib_mkdir_with_parents(const char* p) {
    // 0755 is the mode for each folder created, and folders that already exist are left alone.
    return g_mkdir_with_parents(p, 0755);
}
int glib_rename(const char* a, const char* b) {
    return g_rename(a, b);
}
int glib_remove(const char* p) {
    return g_remove(p);
}
int glib_unlink(const char* p) {
    return g_unlink(p);
}
int glib_rmdir(const char* p) {
    return g_rmdir(p);
}
int glib_creat(const char* p) {
    return g_creat(p, 0644);
}
int glib_open(const char* p) {
    return g_open(p, 1, 0644);
}
void* glib_fopen(const char* p) {
    return g_fopen(p, "w");
}
void* glib_freopen(const char* p, void* f) {
    return g_freopen(p, "w", f);
}
int glib_chmod(const char* p) {
    return g_chmod(p, 0600);
}
int glib_mkstemp(char* name) {
    return g_mkstemp(name);
}
char* glib_mkdtemp(char* name) {
    return g_mkdtemp(name);
}
int glib_key_file_save(void* keys, const char* p) {
    return g_key_file_save_to_file(keys, p, nullptr);
}

int glib_utime(const char* p) {
    // Null times set both times to the current time.
    return g_utime(p, nullptr);
}
int glib_spawn(char** argv) {
    // A null working folder and null environment are inherited from the caller; with flags 0 PATH
    // is not searched, so argv[0] must be a full path, and no pid is returned.
    return g_spawn_async(nullptr, argv, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
}
void* gio_subprocess(const char* const* argv) {
    return g_subprocess_newv(argv, 0, nullptr);
}
void* gio_launcher_spawn(void* launcher, const char* const* argv) {
    return g_subprocess_launcher_spawnv(launcher, argv, nullptr);
}
int gio_launch_for_uri(const char* uri) {
    // Opens uri with its default handler, with no launch context.
    return g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
}

gzFile zlib_open(const char* p) {
    // Mode "wb" creates or truncates p and writes gzip-compressed data; null is returned on
    // failure.
    return gzopen(p, "wb");
}

}  // namespace planted
