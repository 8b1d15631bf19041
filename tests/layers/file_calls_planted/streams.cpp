// File streams: each opens its file by name through basic_filebuf::open.
#include <fstream>
#include <string>

namespace planted {

void ofstream_write(const std::string& p) {
    std::ofstream(p) << "x";
}
void fstream_write(const std::string& p) {
    std::fstream(p, std::ios::out) << "x";
}
std::string ifstream_read(const std::string& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}
bool filebuf_open(const std::string& p) {
    std::filebuf buffer;
    return buffer.open(p, std::ios::out) != nullptr;
}

// A stream of traits of its own: the whole stream is made in this object, down to the
// library's own open of the file.
struct OwnTraits : std::char_traits<char> {};
bool own_stream_write(const char* p) {
    std::basic_ofstream<char, OwnTraits> out(p);
    return out.is_open();
}

}  // namespace planted
