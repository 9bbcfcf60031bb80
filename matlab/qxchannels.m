function T = qxchannels(rec)
% QXCHANNELS  The channels of a recording, one row each in list order.
%
%   T = qxchannels(rec)
%
% Columns: Name, Unit, Description, Kind ('synchronous', 'asynchronous',
% 'single value', 'complex', 'text' or 'binary'), Rate (values per second,
% 0 for a single value), Samples (the values a whole qxread returns), Index
% (the channel index that qxread takes) and ArraySize. A table where the
% environment has tables (MATLAB); elsewhere (Octave) a struct of the same
% columns, so that T.Name{k} and T.Rate(k) read alike in both.
  T = qx_columns(qx_call('channels', qx_id(rec)));
end
