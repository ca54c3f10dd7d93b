// Plays a media player that saves a picture: writes the file TARGET (relative
// to its working folder) from SOURCE, in the pieces that a test asks for on
// standard input, one command a line, answering "ok" to each:
//   write N      appends the next N bytes of SOURCE
//   close        closes TARGET
//   rename NEW   renames TARGET to NEW
// Tests copy it under the names of the players to watch.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " SOURCE TARGET\n";
        return 2;
    }
    std::ifstream source(argv[1], std::ios::binary);
    const std::string target = argv[2];
    std::ofstream output(target, std::ios::binary | std::ios::trunc);
    std::string command;
    while (std::cin >> command) {
        if (command == "write") {
            size_t count = 0;
            std::cin >> count;
            std::vector<char> piece(count);
            source.read(piece.data(), std::streamsize(count));
            output.write(piece.data(), source.gcount());
            output.flush();
        } else if (command == "close") {
            output.close();
        } else if (command == "rename") {
            std::string name;
            std::cin >> name;
            std::rename(target.c_str(), name.c_str());
        }
        std::cout << "ok" << std::endl;
    }
    return 0;
}
