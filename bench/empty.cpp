// SPDX-License-Identifier: GPL-3.0-or-later
//
// dxdy-empty: a static program that does nothing, for what starting a
// process costs at all.

int main()
{
	return 0;
}
