function H = qxheader(rec)
% QXHEADER  The header entries of a recording: columns Name, Value (as
% text), Id (the entry's logical name), Unit and Index (its channel index).
% A table in MATLAB, a struct of the columns in Octave (see qxchannels).
%
%   H = qxheader(rec);  H.Value{strcmp(H.Name, 'Operator')}
  H = qx_columns(qx_call('header', qx_id(rec)));
end
