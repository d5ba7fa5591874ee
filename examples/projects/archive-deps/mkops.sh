echo '#define OP_ADD "+"'
echo '#define OP_MUL "*"'
