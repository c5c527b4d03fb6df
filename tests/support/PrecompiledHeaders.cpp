// The program the test programs' precompiled headers are made for (tests/CMakeLists.txt); it does
// nothing.

int main()
{
    return 0;
}
