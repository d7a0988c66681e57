#include "app/Application.h"

int main() {
    return tessel::runProgram();
}
