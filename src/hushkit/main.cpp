#include "hushkit/cli.h"

int main(int argc, char** argv) { return hush::RunHushkit(argc, argv); }
