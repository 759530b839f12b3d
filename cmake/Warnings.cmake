# Warnings for everything built here; CI makes them errors with
# -DCMAKE_COMPILE_WARNING_AS_ERROR=ON.
add_compile_options(-Wall -Wextra)
