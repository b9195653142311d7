// Prints where the model reader program is found from this program's place.
#include <cstdio>

#include "KelModel.h"

int main() {
  std::printf("%s\n", KelModelReaderProgram().c_str());
  return 0;
}
