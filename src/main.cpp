/*
 * Sets up the standard streams with the arguments, then hands them to commands::Run.
 */
#include "commands/tree.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  quorvel::platform::prepareStandardStreams(argc, argv);
  quorvel::commands::Run(argc, argv);
}
