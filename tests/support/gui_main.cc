/*
 * Lets GoogleTest and then GTK take their options from the arguments, and runs the tests only if a
 * display opens.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run the tests through scripts/test-env\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
