/* Stands in for Plutonium's launcher under Wine. It carries Plutonium's mark, writes what it
 * was started with (each argument, its working folder and its environment, one per line as
 * "arg ...", "cwd ...", "env NAME=VALUE", in UTF-8) to launcher-record.txt beside itself, and
 * starts t6zm.exe from beside itself with CreateProcess, as the real one starts the game. With
 * launcher-fail.txt beside it, it writes that file's bytes to its standard error instead and
 * ends with status 1, as a launcher that can't go on does. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

#ifndef PLUTONIUM_MARK
#error "PLUTONIUM_MARK must name Plutonium's web site host"
#endif

__attribute__((used)) static const char plutonium_mark[] = PLUTONIUM_MARK;

static void put(FILE* out, const char* tag, const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char* bytes = malloc(size > 0 ? (size_t)size : 1);
    if (!bytes) return;
    bytes[0] = 0;
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
    fprintf(out, "%s %s\n", tag, bytes);
    free(bytes);
}

int wmain(int argc, wchar_t** argv) {
    static wchar_t self[32768], folder[32768], record[32768], part[32768], game[32768], cwd[32768],
        command[32800], failing[32768];
    DWORD length = GetModuleFileNameW(NULL, self, 32768);
    if (length == 0 || length >= 32768) return 2;
    wcscpy(folder, self);
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (slash) *slash = 0;
    _snwprintf(record, 32768, L"%ls\\launcher-record.txt", folder);
    _snwprintf(part, 32768, L"%ls\\launcher-record.part", folder);
    _snwprintf(game, 32768, L"%ls\\t6zm.exe", folder);
    _snwprintf(failing, 32768, L"%ls\\launcher-fail.txt", folder);

    FILE* out = _wfopen(part, L"wb");
    if (!out) return 3;
    for (int i = 1; i < argc; ++i) put(out, "arg", argv[i]);
    if (GetCurrentDirectoryW(32768, cwd)) put(out, "cwd", cwd);
    wchar_t* env = GetEnvironmentStringsW();
    for (wchar_t* e = env; e && *e; e += wcslen(e) + 1) put(out, "env", e);
    if (env) FreeEnvironmentStringsW(env);
    fclose(out);
    MoveFileExW(part, record, MOVEFILE_REPLACE_EXISTING);

    FILE* said = _wfopen(failing, L"rb");
    if (said) {
        static char bytes[65536];
        size_t got = fread(bytes, 1, sizeof bytes, said);
        fclose(said);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, (DWORD)got, &written, NULL);
        return 1;
    }

    if (GetFileAttributesW(game) != INVALID_FILE_ATTRIBUTES) {
        STARTUPINFOW startup;
        PROCESS_INFORMATION process;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        _snwprintf(command, 32800, L"\"%ls\"", game);
        if (CreateProcessW(game, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    return plutonium_mark[0] ? 0 : 1;
}
