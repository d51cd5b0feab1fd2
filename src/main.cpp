#include "lib/app.hpp"

int main(int argc, char** argv) { return wrenby::run(argc, argv); }
