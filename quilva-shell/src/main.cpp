/*
 * Starts the program by handing all control to run_application.
 */
#include "app/run_application.hpp"

int main() { quilva::run_application(); }
