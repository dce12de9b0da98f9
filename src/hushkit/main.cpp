int RunHushkit(int argc, char** argv);

int main(int argc, char** argv) { return RunHushkit(argc, argv); }
