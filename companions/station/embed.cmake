# cmake -DWEB_DIR=DIR -DOUT=FILE -P embed.cmake: writes the panel's page files
# into a C++ source, so that station.exe serves them without files beside it.
set(assets
  "/|index.html|text/html\; charset=utf-8"
  "/style.css|style.css|text/css\; charset=utf-8"
  "/app.js|app.js|text/javascript\; charset=utf-8")
set(arrays "")
set(table "")
set(n 0)
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" fields "${asset}")
  list(GET fields 0 path)
  list(GET fields 1 file)
  list(GET fields 2 type)
  file(READ "${WEB_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "static const unsigned char asset_${n}[] = {\n${bytes}0};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", asset_${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.new" "// Made by embed.cmake from companions/station/web/.\n#include \"panel_http.h\"\n\n${arrays}\nconst WebAsset WEB_ASSETS[] = {\n${table}};\nconst unsigned WEB_ASSET_COUNT = ${n};\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
