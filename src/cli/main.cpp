// zebnfe-cli: maintenance tool for support staff and ERP vendors.
#include "cli/comandos.hpp"

int main(int argc, char** argv) { return zeb::cli::ExecutarLinha(argc, argv); }
