function R = qxreduced(rec, channel, varargin)
% QXREDUCED  The stored statistics of a channel at one level.
%
%   R = qxreduced(rec, 'Strain')              level 0
%   R = qxreduced(rec, 3, 'Level', 1)
%
% Columns Time (seconds), Min, Max, Ave and Rms, one row per record; a
% table in MATLAB, a struct of the columns in Octave. A level the channel
% does not store raises qx:InvalidIBLevel.
  level = 0;
  k = 1;
  while k <= numel(varargin)
    if k == numel(varargin) || ~ischar(varargin{k})
      error('qx:BadArgument', 'options come as name-value pairs');
    end
    switch lower(varargin{k})
      case 'level'
        level = varargin{k + 1};
      otherwise
        error('qx:BadArgument', 'unknown option "%s"', varargin{k});
    end
    k = k + 2;
  end
  s = qx_call('reduced', qx_id(rec), qx_channel(channel), level);
  s = rmfield(s, 'Interval');
  R = qx_columns(s);
end
