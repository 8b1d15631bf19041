# Writes the page's edition note: the edition, this tool's path in the source tree, a
# fingerprint of the page's sources, the view modules and the modules they import.
# Usage: cmake -DUI=ui-folder -DOUT=edition.json -P edition.cmake
file(GLOB_RECURSE sources RELATIVE "${UI}" "${UI}/*.html" "${UI}/*.js" "${UI}/*.css")
list(SORT sources)
set(listing "")
foreach(rel ${sources})
    file(SHA256 "${UI}/${rel}" digest)
    string(APPEND listing "${digest}  ${rel}\n")
endforeach()
string(SHA256 fingerprint "${listing}")
file(WRITE "${OUT}.tmp"
"{
  \"edition\": \"public\",
  \"made_by\": \"cmake/edition.cmake\",
  \"ui_source_fp\": \"${fingerprint}\",
  \"views\": [\"library.js\", \"releases.js\", \"doctor.js\", \"about.js\"],
  \"imported\": [\"common.js\", \"home_public.js\"]
}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
