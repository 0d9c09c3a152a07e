#!/usr/bin/env python3
import sys, os
os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True)
open(sys.argv[2], 'w').write('// generated\n')
