%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
%rep 2
nop
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
%endrep
