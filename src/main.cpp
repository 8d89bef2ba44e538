#include "commands/tree.h"

int main(int argc, char** argv) { return quorvel::commands::Run(argc, argv); }
