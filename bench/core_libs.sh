# The libraries a bench program linked against liborva_core.a needs (the same
# list the project's CMake files link). Source it, then use $ORVA_CORE_LIBS.
ORVA_CORE_LIBS="$(pkg-config --libs cairo cairo-ft fontconfig librsvg-2.0 xlsxwriter pango pangocairo harfbuzz-subset pugixml libqrencode libcurl) -lsqlite3 -lodbc -lcrypto -lz -lpthread -ldl"
