// SPDX-License-Identifier: Apache-2.0
// Linked against every object of one layer library and nothing but that
// library's declared dependencies: a layer that calls into a layer it does
// not link leaves an undefined symbol here. Never run.
int main()
{
    return 0;
}
